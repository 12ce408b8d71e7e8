// Utility classes come from the class names written in our C++ sources; names
// built at run time must be written out whole somewhere or listed here.
module.exports = {
  content: {
    relative: true,
    files: ['../src/**/*.{cc,h}'],
  },
  theme: {
    extend: {
      colors: {
        ink: '#0f1116',
        frame: '#f1f5f9',
      },
      fontFamily: {
        sans: ['"DejaVu Sans"', 'ui-sans-serif', 'system-ui', 'sans-serif'],
        mono: ['"DejaVu Sans Mono"', 'ui-monospace', 'monospace'],
      },
    },
  },
  plugins: [],
};
