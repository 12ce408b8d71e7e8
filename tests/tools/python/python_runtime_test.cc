/*
 * Turns tool records into script files in a runtime folder and checks the folder's contents, its
 * permissions and the warnings printed on the way. The fixture gives each test a fresh root with
 * the runtime folder one level below it, so a write that escapes the folder would land where the
 * test can see it. Other tests stage twice, start from an unsuitable folder, or read the records
 * from a database. The last one runs a staged script against a local server to show that the
 * modules written beside it can be imported and used.
 */
#include "tools/python/python_runtime.h"

#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_store.h"
#include "platform/process.h"
#include "platform/python_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kestrune::tools {
namespace {

namespace fs = std::filesystem;
using backend::ToolRecord;

ToolRecord python_tool(std::string name, std::string code, std::optional<std::string> script_path = std::nullopt) {
  ToolRecord t;
  t.name = std::move(name);
  t.code = std::move(code);
  t.language = "python";
  t.script_path = std::move(script_path);
  return t;
}

// The fixture does not create the runtime folder; staging has to do that. Tests that need
// something else at that path put it there first.
class Staging : public ::testing::Test {
 protected:
  fs::path dir() const { return root / "runtime"; }
  std::string read(const std::string& rel) const { return root.read("runtime/" + rel); }
  // Tools that cannot be staged are reported on standard output while the call as a whole still
  // succeeds, so the captured text is the only sign of them here. A failed call is recorded, and
  // the text is returned all the same.
  std::string stage(const std::vector<ToolRecord>& tools) {
    ::testing::internal::CaptureStdout();
    auto r = stage_python_tools(tools, dir());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r) << r.error().to_string();
    if (r) {
      EXPECT_EQ(*r, dir().string());
    }
    return out;
  }
  testing::TempDir root;
};

TEST_F(Staging, WritesModulesAndPythonToolsIntoAPrivateFolder) {
  // The script paths below are relative, so they are found only while the root is the working
  // directory.
  testing::ScopedCwd cwd(root.path());
  root.write("tool_scripts/web/from_file.py", "print('from file')\n");
  // This record has code, but in another language: it must give neither a file nor a warning.
  ToolRecord native;
  native.name = "charting";
  native.language = "native";
  native.code = "// Native Implementation";
  // A name that already has a dot is used as it stands, while "fetch" becomes "fetch.py", so the
  // two do not collide. Code made up only of white space counts as none and the script path is
  // tried instead, with backslashes read as separators. The names "../escape", ".hidden" and "a/b"
  // are refused before anything is written.
  const std::string out = stage({
      python_tool("fetch.page", "print('dotted')"),
      python_tool("fetch", "print('plain')  \n"),
      python_tool("blank", " \n\t", "tool_scripts\\web\\from_file.py"),
      python_tool("sourceless", "   "),
      python_tool("missing_file", "", "tool_scripts/web/nothing.py"),
      python_tool("../escape", "print('x')"),
      python_tool(".hidden", "print('x')"),
      python_tool("a/b", "print('x')"),
      native,
  });
  EXPECT_EQ(read("fetch.page"), "print('dotted')");
  EXPECT_EQ(read("fetch.py"), "print('plain')  \n");
  EXPECT_EQ(read("blank.py"), "print('from file')\n");
  EXPECT_FALSE(fs::exists(dir() / "sourceless.py"));
  EXPECT_FALSE(fs::exists(dir() / "missing_file.py"));
  EXPECT_FALSE(fs::exists(dir() / "charting.py"));
  // Joined to the runtime folder without a check, "../escape" would end up here, one level above
  // it.
  EXPECT_FALSE(fs::exists(root / "escape.py"));
  EXPECT_FALSE(fs::exists(dir() / ".hidden.py"));
  EXPECT_NE(read("requests.py").find("class RequestException"), std::string::npos);
  EXPECT_NE(read("bs4/__init__.py").find("class BeautifulSoup"), std::string::npos);
  // The warnings follow the order of the records, and a refused tool does not stop the ones after
  // it.
  EXPECT_EQ(out,
            "⚠️  Skipping runtime staging for 'sourceless' because no Python source was available.\n"
            "⚠️  Skipping runtime staging for 'missing_file' because no Python source was available.\n"
            "⚠️  Failed to stage tool '../escape' to runtime: the tool name is not a plain file name\n"
            "⚠️  Failed to stage tool '.hidden' to runtime: the tool name is not a plain file name\n"
            "⚠️  Failed to stage tool 'a/b' to runtime: the tool name is not a plain file name\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the expected files; no leftovers of the rename dance.
  size_t entries = 0;
  // The iterator also returns names that start with a dot, so a hidden temporary file would raise
  // the count.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++entries;
  EXPECT_EQ(entries, 5u);  // requests.py, bs4, fetch.page, fetch.py, blank.py
}

TEST_F(Staging, RestagingReplacesFilesAndLinksWithoutFollowingThem) {
  stage({python_tool("tool", "v1")});
  // The modules are written again on each staging, so a change made by hand does not last.
  root.write("runtime/requests.py", "edited by hand");
  root.write("outside.txt", "keep me");
  fs::remove(dir() / "tool.py");
  // Opening this path for writing would go through the link and overwrite outside.txt. The link
  // itself has to be replaced by a new file.
  fs::create_symlink(root / "outside.txt", dir() / "tool.py");
  // Opens the folder to everyone, so the final check shows that staging narrows an existing folder
  // too, not only one it has just created.
  fs::permissions(dir(), fs::perms::all);
  stage({python_tool("tool", "v2")});
  EXPECT_EQ(read("tool.py"), "v2");
  EXPECT_FALSE(fs::is_symlink(dir() / "tool.py"));
  EXPECT_EQ(root.read("outside.txt"), "keep me");
  EXPECT_NE(read("requests.py"), "edited by hand");
  struct stat st {};
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Staging, AFolderThatIsNotOursOrNotAFolderFails) {
  // A plain file stands where the folder should be; 20 is the system's error number for "not a
  // directory".
  root.write("runtime", "a file");
  auto r = stage_python_tools({}, dir());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Not a directory (os error 20)");
  fs::remove(dir());
  fs::create_directory_symlink(root / "elsewhere", dir());
  // With the target present, the link leads to a real folder, so the refusal is due to the link
  // and not to a missing target.
  fs::create_directories(root / "elsewhere");
  EXPECT_FALSE(stage_python_tools({}, dir()));  // a link is never followed
  // Only root may give a folder to another user, so this part is skipped for ordinary accounts.
  // The id just has to differ from the current user's.
  if (::geteuid() == 0) {
    fs::remove(dir());
    fs::create_directories(dir());
    ASSERT_EQ(::chown(dir().c_str(), 12345, 12345), 0);
    r = stage_python_tools({}, dir());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("is not owned by the current user"), std::string::npos);
  }
}

// XDG_RUNTIME_DIR decides where the database forms put the folder, since they take no path. It
// points into the fixture's root here and is unset at the end.
TEST_F(Staging, TheDatabaseFormsStageIntoTheRuntimeFolder) {
  ::setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
  testing::TestStore store;
  store.exec(
      "DELETE FROM tools WHERE language = 'python'; INSERT INTO tools (id, name, code, language) VALUES "
      "(1, 'mine', 'print(42)', 'python')");
  ::testing::internal::CaptureStdout();
  // The second call opens the same database file again and finds the folder already there. Both
  // must succeed and name the same path.
  auto from_conn = stage_python_runtime(store.conn());
  auto db = db::Database::open(store.file());
  ASSERT_TRUE(db);
  auto from_db = stage_python_runtime(*db);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(from_conn && from_db);
  // The returned path has its links resolved, so the root is made canonical before the two are
  // compared.
  EXPECT_EQ(*from_conn, (fs::canonical(root.path()) / "kestrune_runtime").string());
  EXPECT_EQ(*from_db, *from_conn);
  EXPECT_EQ(root.read("kestrune_runtime/mine.py"), "print(42)");
  ::unsetenv("XDG_RUNTIME_DIR");
}

// The substitute modules as a staged script sees them.
TEST_F(Staging, SubstituteModulesServeStagedScripts) {
  testing::FakeModelServer server;
  // Only /data has a reply queued; the script's request for /nothing is expected to get a 404.
  server.push("/data", testing::FakeReply::json(R"({"ok": true})"));
  // The selector ".b" matches the outer div, whose class is "a b", as well as the second
  // paragraph, so the first text printed holds the whole div: "One & twothreegone". Once the span
  // is removed, "gone" is missing from the joined text. The last number counts two paragraphs and
  // one image, which gives 3.
  stage({python_tool("probe",
                     "import sys\n"
                     "import requests\n"
                     "from bs4 import BeautifulSoup\n"
                     "base = sys.argv[1]\n"
                     "r = requests.get(base + '/data', headers={'X-Test': '1'})\n"
                     "print(r.status_code, r.json()['ok'], r.headers.get('Content-Type'))\n"
                     "missing = requests.post(base + '/nothing', data={'a': 'b c'})\n"
                     "try:\n"
                     "    missing.raise_for_status()\n"
                     "except requests.HTTPStatusError as e:\n"
                     "    print('status error:', str(e).startswith('HTTP 404 for'))\n"
                     "try:\n"
                     "    requests.get('http://127.0.0.1:1/', timeout=2)\n"
                     "except requests.RequestException:\n"
                     "    print('connection error')\n"
                     "soup = BeautifulSoup('<div class=\"a b\"><p>One &amp; <b>two</b></p><img src=x>"
                     "<p class=\"b\">three</p><span>gone</span></div>')\n"
                     "print([t.get_text() for t in soup.select('.b')])\n"
                     "print(soup.select_one('img').get('src'), soup.select_one('table'))\n"
                     "soup.select_one('span').decompose()\n"
                     "print(repr(soup.get_text('|', strip=True)))\n"
                     "print(len(soup(['p', 'img'])))\n")});
  platform::ProcessSpec spec;
  // Python puts the script's own folder first on its import path, so "requests" and "bs4" resolve
  // to the modules staged beside probe.py.
  spec.argv = {"/usr/bin/python3", (dir() / "probe.py").string(), server.base_url()};
  spec.timeout = std::chrono::seconds(20);
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r);
  // A traceback would show up here, so a script that died halfway is not mistaken for one with
  // wrong output.
  EXPECT_EQ(r->stderr_bytes, "");
  EXPECT_EQ(r->stdout_bytes,
            "200 True application/json\n"
            "status error: True\n"
            "connection error\n"
            "['One & twothreegone', 'three']\n"
            "x None\n"
            "'One & |two|three'\n"
            "3\n");
}

}  // namespace
}  // namespace kestrune::tools
