// Attachment text extraction per kind of file: OCR through a stand-in
// tesseract on PATH, the vision agent on the fake model server, real PDF and
// DOCX files made by the document writer, text-like files with their cap.
#include "engine/media_enrichment.h"

#include "engine_harness.h"
#include "llm/base64.h"
#include "tools/documents/report_writers.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The 8-byte PNG signature and 17 bytes of text, 25 in all. No real picture is needed, as
// tesseract is a script here and the model server is a fake.
const std::string kPng("\x89PNG\r\n\x1a\n fake image bytes", 25);

// Turns the coroutine into a plain call: each use gets its own io_context and returns once the
// enrichment has finished.
engine::Enrichment enrich(EngineHarness& h, const std::string& path,
                          std::optional<std::string> request = std::nullopt) {
  boost::asio::io_context io;
  // Kept in a named local so that it outlives the coroutine, which runs only inside io.run below.
  const engine::EngineServices services = h.services();
  engine::Enrichment out;
  boost::asio::co_spawn(io, engine::media_enrichment(services, path, std::move(request)),
                        [&](std::exception_ptr e, engine::Enrichment r) {
                          // An exception thrown in the completion handler comes out of io.run, so
                          // it reaches the calling test instead of being lost.
                          if (e) std::rethrow_exception(e);
                          out = std::move(r);
                        });
  io.run();
  return out;
}

// A Word package whose only text sits in a table.
void write_table_only_docx(const std::filesystem::path& file) {
  // Static because libzip reads these buffers only when the archive is closed; they must still
  // exist then.
  static const std::string kTypes =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>)";
  // The body has an empty paragraph, a table holding "Cell text" and a paragraph of two spaces.
  // The paragraphs outside the table thus give nothing but blanks.
  static const std::string kDocument =
      R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p/><w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell text</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>  </w:t></w:r></w:p></w:body></w:document>)";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, text] : {std::pair{"[Content_Types].xml", &kTypes}, {"word/document.xml", &kDocument}}) {
    // The final 0 tells libzip not to free the data, which belongs to the static strings.
    zip_source_t* src = zip_source_buffer(archive, text->data(), text->size(), 0);
    ASSERT_GE(zip_file_add(archive, name, src, ZIP_FL_OVERWRITE), 0);
  }
  // Adding entries only queues them; the file is written here, so this result shows whether the
  // package exists.
  ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace

TEST(AttachmentText, ImagesGetOcrAndTheVisionModel) {
  EngineHarness h;
  // Each fake tesseract answers --version with success, so the cases differ only in what the
  // actual read does: print text, fail with exit code 2, or print blanks.
  write_script(h.dir() / "ocr-ok", "tesseract",
               "if [ \"$1\" = \"--version\" ]; then echo 'tesseract 5.3.0'; exit 0; fi\nprintf 'OCR TEXT'\n");
  write_script(h.dir() / "ocr-fails", "tesseract",
               "if [ \"$1\" = \"--version\" ]; then exit 0; fi\necho 'bad image' >&2\nexit 2\n");
  write_script(h.dir() / "ocr-empty", "tesseract", "if [ \"$1\" = \"--version\" ]; then exit 0; fi\nprintf ' \\n'\n");
  // An empty folder, for the cases in which no tesseract is to be found.
  std::filesystem::create_directories(h.dir() / "ocr-none");
  h.dir().write("kestrune_files/shot.png", kPng);
  h.dir().write("kestrune_files/SHOT.PNG", kPng);

  // kFails has an agent whose model answers HTTP 500; kNoAgent has no agent row at all, so no
  // model call may happen.
  enum Vision { kAnswers, kFails, kNoAgent };
  struct Case {
    const char* note;
    const char* ocr;  // folder on PATH
    Vision vision;
    std::string path;
    std::string want;
    bool complete;
    size_t model_calls;
  };
  const std::string not_configured =
      "[Attached File (Complex): kestrune_files/shot.png - Vision Assistant not configured]";
  // The two section headings appear only when OCR gave text; otherwise the vision answer stands
  // alone. `complete` does not simply mean that some text was found: with the same OCR text, a
  // missing vision agent still counts as complete, but a failing vision model does not. A missing
  // image is noticed before the model is asked, hence its 0 calls.
  const Case cases[] = {
      {.note = "OCR and vision",
       .ocr = "ocr-ok",
       .vision = kAnswers,
       .path = "kestrune_files/shot.png",
       .want = "[Native OCR Text]\nOCR TEXT\n\n[Vision Insights]\nSeen.",
       .complete = true,
       .model_calls = 1},
      {.note = "upper-case extension",
       .ocr = "ocr-ok",
       .vision = kAnswers,
       .path = "kestrune_files/SHOT.PNG",
       .want = "[Native OCR Text]\nOCR TEXT\n\n[Vision Insights]\nSeen.",
       .complete = true,
       .model_calls = 1},
      {.note = "no tesseract",
       .ocr = "ocr-none",
       .vision = kAnswers,
       .path = "kestrune_files/shot.png",
       .want = "Seen.",
       .complete = true,
       .model_calls = 1},
      {.note = "tesseract fails",
       .ocr = "ocr-fails",
       .vision = kAnswers,
       .path = "kestrune_files/shot.png",
       .want = "Seen.",
       .complete = true,
       .model_calls = 1},
      {.note = "tesseract reads nothing",
       .ocr = "ocr-empty",
       .vision = kAnswers,
       .path = "kestrune_files/shot.png",
       .want = "Seen.",
       .complete = true,
       .model_calls = 1},
      {.note = "no vision agent",
       .ocr = "ocr-ok",
       .vision = kNoAgent,
       .path = "kestrune_files/shot.png",
       .want = "[Native OCR Text]\nOCR TEXT\n\n[Vision Insights]\n" + not_configured,
       .complete = true,
       .model_calls = 0},
      {.note = "no vision agent, no OCR",
       .ocr = "ocr-none",
       .vision = kNoAgent,
       .path = "kestrune_files/shot.png",
       .want = not_configured,
       .complete = false,
       .model_calls = 0},
      {.note = "vision model fails",
       .ocr = "ocr-ok",
       .vision = kFails,
       .path = "kestrune_files/shot.png",
       .want =
           "[Native OCR Text]\nOCR TEXT\n\n[Vision Insights]\nVision perception error: model server answered HTTP 500: "
           "vision down",
       .complete = false,
       .model_calls = 1},
      {.note = "missing file",
       .ocr = "ocr-none",
       .vision = kAnswers,
       .path = "kestrune_files/gone.png",
       .want = "Failed to read image for vision: No such file or directory (os error 2)",
       .complete = false,
       .model_calls = 0},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so the next case does not inherit this one's PATH.
    ScopedPath path(h.dir() / c.ocr, true);
    // The harness is shared by the whole table; without this an agent from an earlier case would
    // remain and kNoAgent would test nothing.
    h.exec("DELETE FROM agents");
    if (c.vision != kNoAgent) h.add_agent("Vision", "vision", "qwen2-vl:7b-instruct", "You describe images.");
    h.answer_chat(c.vision == kFails ? FakeReply::json(R"({"error":"vision down"})", 500) : FakeReply::chat("Seen."));
    // The server keeps its requests across cases, so only the growth since this point belongs to
    // the current one.
    const size_t before = h.other_chat_requests().size();
    auto e = enrich(h, c.path);
    EXPECT_EQ(e.text, c.want) << c.note;
    EXPECT_EQ(e.complete, c.complete) << c.note;
    EXPECT_EQ(h.other_chat_requests().size() - before, c.model_calls) << c.note;
  }
}

TEST(AttachmentText, TheVisionCallCarriesThePreambleTheRequestAndTheImage) {
  EngineHarness h;
  // This folder is never created, so no OCR text is found there and the result is the vision
  // answer alone.
  ScopedPath path(h.dir() / "none", true);
  h.add_agent("Vision", "vision", "qwen2-vl:7b-instruct", "You describe images.");
  // The think block must be cut from the model's answer, which leaves "A red square." as the text.
  h.answer_chat(FakeReply::chat("<think>a red square?</think>A red square."));
  // The content is the same fake PNG under a .webp name; it has to be sent as an image all the
  // same.
  h.dir().write("kestrune_files/a.webp", kPng);

  auto e = enrich(h, "kestrune_files/a.webp", std::string("what is red?"));
  EXPECT_EQ(e.text, "A red square.");
  auto calls = h.other_chat_requests();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["model"], "qwen2-vl:7b-instruct");
  // The agent's preamble is the entire system text, while the user's request is quoted inside the
  // user message checked below.
  EXPECT_EQ(system_text(calls[0]), "You describe images.");
  const Json& message = last_message(calls[0]);
  EXPECT_EQ(message["content"],
            "Analyze the image to provide context for this user request: 'what is red?'. Describe relevant parts of "
            "the image that help answer the question, but remain a descriptive observer. Avoid answering the user "
            "directly if possible; provide the grounding data instead.");
  // The image travels as bare base64 of the file's bytes in a list of one, beside the text and not
  // within it.
  EXPECT_EQ(message["images"], Json::array({llm::base64_encode(kPng)}));
}

TEST(AttachmentText, DocumentsAndTextFilesUseTheirOwnTextOnly) {
  EngineHarness h;
  // A working vision agent is present on purpose. If a document were sent to it, "A picture."
  // would show up in the text and the request count at the end would not be 0.
  h.add_agent("Vision", "vision", "qwen2-vl:7b-instruct", "You describe images.");
  h.answer_chat(FakeReply::chat("A picture."));
  const auto files = h.dir() / "kestrune_files";
  std::filesystem::create_directories(files);
  ASSERT_TRUE(tools::write_pdf_report(files, "report", "Quarterly revenue grew\nSecond line"));
  // A valid PDF with no text, so that an empty extraction can be told apart from a file that is no
  // readable PDF, such as broken.pdf.
  ASSERT_TRUE(tools::write_pdf_report(files, "blank", ""));
  ASSERT_TRUE(tools::write_docx_report(files, "letter", "Line one\nLine two"));
  write_table_only_docx(files / "table.docx");
  h.dir().write("kestrune_files/broken.pdf", "%PDF-1.4 but nothing else");
  h.dir().write("kestrune_files/broken.docx", "not a zip");
  h.dir().write("kestrune_files/notes.txt", "plain notes\n");
  h.dir().write("kestrune_files/table.CSV", "a,b\n1,2\n");
  // Only a space and a line break: blank text counts as empty, although the file has bytes.
  h.dir().write("kestrune_files/empty.txt", " \n");
  h.dir().write("kestrune_files/sheet.xlsx", "PK...");
  // Asked for below with a leading slash, which must lead to the harness folder and not to the
  // root of the file system.
  h.dir().write("assets/exports/served.md", "# From the assets folder");

  struct Case {
    const char* note;
    std::string path;
    std::string want;  // exact, or the start when `prefix`
    bool complete;
    bool prefix = false;
  };
  // Word text gets a line break after each paragraph, so "Line one\nLine two" comes back with one
  // more at its end. Text files keep exactly what was written, including their final break. Each
  // failure names the path and a reason, and it leaves `complete` false.
  const Case cases[] = {
      {"PDF text", "kestrune_files/report.pdf", "Quarterly revenue grew", true, true},
      {"PDF without text", "kestrune_files/blank.pdf",
       "Text extraction failed for kestrune_files/blank.pdf: PDF extraction returned empty text (possibly scanned or "
       "encrypted)",
       false},
      {"broken PDF", "kestrune_files/broken.pdf",
       "Text extraction failed for kestrune_files/broken.pdf: the file is not a readable PDF", false},
      {"Word paragraphs", "kestrune_files/letter.docx", "Line one\nLine two\n", true},
      {"Word text only in a table", "kestrune_files/table.docx",
       "Text extraction failed for kestrune_files/table.docx: Word extraction returned empty text", false},
      {"not a Word package", "kestrune_files/broken.docx",
       "Text extraction failed for kestrune_files/broken.docx: Not a zip archive", false},
      {"text file", "kestrune_files/notes.txt", "plain notes\n", true},
      {"csv, any case", "kestrune_files/table.CSV", "a,b\n1,2\n", true},
      {"empty text file", "kestrune_files/empty.txt",
       "Text extraction failed for kestrune_files/empty.txt: the file is empty", false},
      {"missing text file", "kestrune_files/none.txt",
       "Text extraction failed for kestrune_files/none.txt: No such file or directory (os error 2)", false},
      {"no reader for workbooks", "kestrune_files/sheet.xlsx",
       "Text extraction failed for kestrune_files/sheet.xlsx: no text reader for this kind of file", false},
      {"web path of the assets folder", "/assets/exports/served.md", "# From the assets folder", true},
  };
  for (const auto& c : cases) {
    // A request is passed, yet no expected text mentions it: for these files it has no influence
    // on the result.
    auto e = enrich(h, c.path, std::string("a request"));
    if (c.prefix) {
      EXPECT_TRUE(e.text.starts_with(c.want)) << c.note << ": " << e.text;
    } else {
      EXPECT_EQ(e.text, c.want) << c.note;
    }
    EXPECT_EQ(e.complete, c.complete) << c.note;
  }
  // The PDF row compares only the start of the text, so the second line is checked here on its
  // own.
  EXPECT_NE(enrich(h, "kestrune_files/report.pdf").text.find("Second line"), std::string::npos);
  EXPECT_EQ(h.server().count("/api/chat"), 0u);  // no document reaches the vision model
}

TEST(AttachmentText, TextFilesAreCutAtTheCapOnACharacterBoundary) {
  EngineHarness h;
  // The cap counts bytes, not characters.
  h.options().text_attachment_cap = 5;
  h.dir().write("kestrune_files/long.txt", "0123456789");
  h.dir().write("kestrune_files/accents.txt", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // four é, two bytes each
  h.dir().write("kestrune_files/exact.txt", "01234");
  EXPECT_EQ(enrich(h, "kestrune_files/long.txt").text, "01234\n[... truncated after the first 5 bytes]");
  // The eight bytes are cut at 5, which would split the third é, so the cut moves back to 4 bytes
  // and keeps two characters. The notice still names the cap of 5.
  EXPECT_EQ(enrich(h, "kestrune_files/accents.txt").text, "\xC3\xA9\xC3\xA9\n[... truncated after the first 5 bytes]");
  // A file of exactly 5 bytes is not over the cap, so it comes back whole and without a notice.
  EXPECT_EQ(enrich(h, "kestrune_files/exact.txt").text, "01234");
}
