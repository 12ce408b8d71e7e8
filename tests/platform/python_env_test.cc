/*
 * Checks how the Python command, the project and script folders and the runtime directory are
 * found. Each answer depends on the process's surroundings, so the tests set them up themselves: a
 * PATH with nothing but fake interpreters, a temporary working directory, and environment
 * variables that they set and remove. The order in which files and variables appear within a test
 * matters, since each step shows one candidate winning over those before it.
 */
#include "platform/python_env.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

// Fake interpreters in a folder that becomes the whole PATH.
class FakePath {
 public:
  // Replaces the whole PATH, so an interpreter installed on the machine cannot be found. The
  // destructor puts the old value back.
  FakePath() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") { ::setenv("PATH", dir_.path().c_str(), 1); }
  ~FakePath() { ::setenv("PATH", saved_.c_str(), 1); }
  // The exit status decides whether find_python accepts the interpreter: 0 works, anything else
  // makes it a broken one.
  fs::path add(const std::string& name, int exit_status) {
    const fs::path p = dir_ / name;
    dir_.write(name, "#!/bin/sh\nexit " + std::to_string(exit_status) + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

 private:
  TempDir dir_;
  std::string saved_;
};

TEST(FindPython, TriesTheCandidatesInOrderAndKeepsFixedArguments) {
  FakePath path;
  ::unsetenv("KESTRUNE_PYTHON");
  EXPECT_FALSE(find_python());
  EXPECT_EQ(python_unavailable_error().error().message(), kNoPythonMessage);

  path.add("python3", 0);
  EXPECT_EQ(find_python(), std::vector<std::string>{"python3"});
  path.add("py", 0);
  // "py" wins over "python3" and brings its fixed argument "-3", so the result is a list of
  // arguments and not a single name.
  EXPECT_EQ(find_python(), (std::vector<std::string>{"py", "-3"}));
  path.add("python", 1);  // starts, but fails: passed over
  EXPECT_EQ(find_python(), (std::vector<std::string>{"py", "-3"}));

  ::setenv("KESTRUNE_PYTHON", "   ", 1);  // blank: not a candidate
  EXPECT_EQ(find_python(), (std::vector<std::string>{"py", "-3"}));
  const fs::path chosen = path.add("chosen python", 0);
  ::setenv("KESTRUNE_PYTHON", ("  " + chosen.string() + "\t").c_str(), 1);
  // The value is trimmed at the ends but not split at the space inside, so a path with spaces
  // stays one argument.
  EXPECT_EQ(find_python(), std::vector<std::string>{chosen.string()});
  // This searches again by itself, so it gives the command when there is one and the error only
  // when there is none.
  auto listed = python_unavailable_error();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, std::vector<std::string>{chosen.string()});
  ::unsetenv("KESTRUNE_PYTHON");
}

TEST(ProjectDirs, RelativeNamesResolveUnderTheWorkingDirectoryFirst) {
  TempDir root;
  ScopedCwd cwd(root.path());
  const fs::path here = fs::current_path();
  EXPECT_EQ(candidate_base_dirs().front(), here);
  EXPECT_FALSE(resolve_project_dir("config/agents"));
  root.write("config/agents/a.json", "{}");
  EXPECT_EQ(resolve_project_dir("config/agents"), here / "config/agents");
  // An absolute path is taken as it is, provided that it exists.
  EXPECT_EQ(resolve_project_dir(root / "config"), root / "config");
  EXPECT_FALSE(resolve_project_dir(root / "missing"));

  EXPECT_TRUE(find_scripts_dir().empty());
  root.write("agents-scripts", "a file, not a folder");
  root.write("src/engine/scripts/web/x.py", "print('engine')");
  root.write("tool_scripts/web/x.py", "print('tool')");
  // tool_scripts comes first although it was created last, and the plain file named agents-scripts
  // is left out.
  EXPECT_EQ(find_scripts_dir(), (std::vector<fs::path>{here / "tool_scripts", here / "src/engine/scripts"}));

  // A known prefix looks in the script folders first, tool_scripts winning.
  EXPECT_EQ(resolve_script_path("src\\engine\\scripts\\web\\x.py"), here / "tool_scripts/web/x.py");
  EXPECT_EQ(resolve_script_path("src/engine/scripts/web/x.py"), here / "tool_scripts/web/x.py");
  // A script found nowhere still gives a path, under the working directory, so a result does not
  // mean that the file exists.
  EXPECT_EQ(resolve_script_path("nowhere/y.py"), here / "nowhere/y.py");
  EXPECT_EQ(resolve_script_path("/abs/none.py"), fs::path("/abs/none.py"));
}

TEST(RuntimeDir, IsPerUserAndReportsTheRealPath) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  ::setenv("XDG_RUNTIME_DIR", (dir / "link").c_str(), 1);
  // The link is resolved before the last part is added, and kestrune_runtime itself does not have
  // to exist yet.
  EXPECT_EQ(runtime_dir_path(), fs::canonical(dir / "real") / "kestrune_runtime");
  ::setenv("XDG_RUNTIME_DIR", "relative/not/allowed", 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  // A relative XDG_RUNTIME_DIR is ignored and the cache folder is used, even though that folder
  // has not been created.
  EXPECT_EQ(runtime_dir_path(), fs::canonical(dir.path()) / "cache/kestrune_runtime");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kestrune::platform
