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
        'brand-blue': '#2563eb',
      },
      boxShadow: {
        // No blur: the window paints without a GPU, and a blurred shadow on a
        // card is painted again with every key typed into a field inside it
        // (about 200 ms a key), so typing fell seconds behind.
        sm: '0 1px 0 0 rgb(0 0 0 / 0.05)',
        soft: '0 1px 2px rgba(15, 23, 42, 0.04), 0 4px 16px rgba(15, 23, 42, 0.06)',
      },
      fontFamily: {
        // After the main font, the ones that hold the glyphs it lacks: emoji, CJK and other scripts.
        sans: ['"DejaVu Sans"', '"Noto Color Emoji"', '"Noto Sans"', '"Noto Sans CJK JP"', '"Noto Sans Arabic"',
          '"Noto Sans Devanagari"', 'ui-sans-serif', 'system-ui', 'sans-serif'],
        mono: ['"DejaVu Sans Mono"', '"Noto Color Emoji"', '"Noto Sans Mono CJK JP"', 'ui-monospace', 'monospace'],
      },
    },
  },
  plugins: [],
};
