/*
 * Holds the built-in rows as constant arrays and hands them out as spans, with two helpers that
 * format instruction text. The seeders walk each span from front to back and write a row, or a set
 * of links, per entry. The tables refer to one another by plain strings: rules name agents by
 * domain and tools by name, and the compiler checks none of it. Agent and tool references are
 * resolved by database lookups while seeding, so renaming a domain or tool here also means
 * changing the rules that mention it.
 */
#include "startup/seed_catalogue.h"

#include <fmt/format.h>

namespace kestrune::db {

namespace {

// Names and domains must both stay distinct. seed_agents skips an entry whose name is already in
// its list, and deletes the earlier row of a domain before inserting, so of two entries sharing a
// domain the later would survive. A domain is also a prefix target: "office_planner" is what the
// rules for "office" find among these entries. An entry without a preamble file takes its text
// from fixed_agent_instructions or the default.
constexpr BuiltinAgent kAgents[] = {
    {"Master Orchestrator", "Primary system planner", "orchestrator", "qwen2.5:7b-instruct",
     "src/engine/agents/master_planner/preamble.md"},
    {"Kestrune Agent", "Task verification and grounding supervisor", "kestrune", "qwen2.5:7b-instruct", std::nullopt},
    {"Web Planner", "Web task planner", "web_planner", "llama3", "src/engine/agents/web/planner_preamble.md"},
    {"Office Planner", "Office task planner", "office_planner", "qwen2.5:7b-instruct", std::nullopt},
    {"Desktop Planner", "Desktop task planner", "desktop_planner", "qwen2.5:7b-instruct", std::nullopt},
    {"Vardelin Planner", "Music task planner", "vardelin_planner", "qwen2.5:7b-instruct", std::nullopt},
    {"Chat Assistant", "General chat and help", "chat", "llama3", "src/engine/agents/chat/preamble.md"},
    {"Vision Assistant", "Image analysis specialist", "vision", "llava", std::nullopt},
    {"Computer Operator", "Operates a supervised computer session", "computer", "qwen2.5:7b-instruct", std::nullopt},
};

// Kept out of kAgents because seed_agents adds it separately, after all other agents and with its
// own instructions.
constexpr BuiltinAgent kSynthesizer = {"Synthesizer",
                                       "Synthesizes research findings into clean user-friendly responses",
                                       "synthesizer", "qwen2.5:7b-instruct", std::nullopt};

constexpr std::string_view kKestruneInstructions =
    "You are the Kestrune. Your job is to verify if the user's request has been fully completed based on the "
    "grounding and plan history. Respond with YES or NO: [reason].";

constexpr std::string_view kComputerInstructions =
    "You are the Computer Operator for Kestrune. You may observe, plan, and act on the user's computer only within "
    "approved safety policies.Prefer describing the next safe action before acting. Record evidence, mention the "
    "target window or app, and stop when confidence is low or a blocked action is encountered.\n\nIMAGE RULE: You "
    "CAN display images directly in your summary to provide a premium, modern experience.";

constexpr std::string_view kVisionInstructions =
    "You are a vision-capable agent. Describe the current screen state accurately. ALWAYS use the vision_analysis "
    "tool for images.";

// Reached through synthesizer_instructions alone; fixed_agent_instructions has no case for the
// "synthesizer" domain.
constexpr std::string_view kSynthesizerInstructions =
    "You are a helpful assistant. Your job is to take research findings and present them clearly and concisely to "
    "the user in plain Markdown. Structure your response with headers and bullet points where appropriate. Never "
    "output raw JSON arrays or technical plan data. IMAGE RULE: If image URLs are present, you ARE authorized to "
    "show them via markdown ![alt text](url).";

// Names are matched exactly by the tool lookup in seed_agent_tools, so they must be spelled as in
// kToolLinks. Each also displaces a script of that name: with a web_search.py in a script folder,
// the row kept is still the one from here.
constexpr NativeToolSeed kNativeTools[] = {
    {"os_tool", "Native system access"},
    {"vision_analysis", "Analyze images and perform OCR. Supports URLs and local paths."},
    {"charting", "Create beautiful charts (bar, line, pie) from data. Returns SVG."},
    {"web_search", "Search the web and return structured results with titles, URLs, and snippets."},
    {"stealth_search", "Search the web anonymously and return structured findings."},
    {"web_browse", "Fetch and clean webpage content from a URL for reading and extraction."},
    {"app_launcher", "Launch or focus a local desktop application."},
    {"web_extract", "Fetch a web page and return structured cleaned content with title and status."},
    {"web_links", "Fetch a web page and extract a structured list of links from it."},
    {"clipboard_read", "Read text from the system clipboard."},
    {"clipboard_write", "Write text to the system clipboard."},
    {"document_writer", "Generate CSV, Excel (XLSX), Word (DOCX), and beautiful PDF reports in parallel."},
};

// Each rule binds one tool to every agent whose domain begins with the given text: {"office",
// "document_writer"} reaches an agent in "office_planner". A rule whose agent or tool is absent
// links nothing and is no error. stealth_browse, http_request, browser_automation and
// ui_automation are not in kNativeTools, so their rules take effect only when the tools table has
// such a row from elsewhere, such as a Python script of that name.
constexpr ToolLinkRule kToolLinks[] = {
    {"stealth", "stealth_search"},
    {"stealth", "stealth_browse"},
    {"stealth", "http_request"},
    {"stealth", "web_search"},
    {"stealth", "web_browse"},
    {"stealth", "web_extract"},
    {"stealth", "web_links"},
    {"chat", "web_search"},
    {"chat", "stealth_search"},
    {"web_supervisor", "browser_automation"},
    {"web_supervisor", "ui_automation"},
    {"web_supervisor", "web_search"},
    {"web_supervisor", "web_browse"},
    {"web_supervisor", "web_extract"},
    {"web_supervisor", "web_links"},
    {"orchestrator", "os_tool"},
    {"orchestrator", "ui_automation"},
    {"orchestrator", "browser_automation"},
    {"orchestrator", "app_launcher"},
    {"orchestrator", "clipboard_read"},
    {"orchestrator", "clipboard_write"},
    {"chat", "charting"},
    {"computer", "os_tool"},
    {"computer", "vision_analysis"},
    {"computer", "charting"},
    {"computer", "app_launcher"},
    {"computer", "clipboard_read"},
    {"computer", "clipboard_write"},
    {"desktop", "app_launcher"},
    {"desktop", "clipboard_read"},
    {"desktop", "clipboard_write"},
    {"office", "document_writer"},
    {"computer", "document_writer"},
    {"desktop", "document_writer"},
};

// Domains must be distinct, since seed_supervisors deletes the earlier row of a domain before
// inserting. Keyword lists are stored as one comma-separated string, exactly as written here, with
// no splitting or trimming on the way. They may overlap: "internet" stands under both Web and
// Stealth. Priorities are not unique either; Desktop and Office share 15, Chat and Vardelin share
// 5. Only Chat carries a separate list for artifacts; the others pass no value.
constexpr SupervisorSeed kSupervisors[] = {
    {"Web Supervisor", "Automates UI-based web interaction, form filling, and Chrome-specific automation", "web",
     "chrome, browser, automate, website automation, click, type, website, internet, web", 10, true, std::nullopt},
    {"Stealth Supervisor", "Orchestrates all web research, search queries, and factual data retrieval", "stealth",
     "research, search, browse, internet, query, latest, which is, who is", 20, true, std::nullopt},
    {"Desktop Supervisor", "Controls native desktop applications and standard OS tasks", "desktop",
     "app, application, desktop, window, file, directory, find file, locate file, resume", 15, false, std::nullopt},
    {"Chat Supervisor", "General conversation manager and summary assistant", "chat",
     "hello, hi, help, explain, what if, who are you, tell me about", 5, true,
     "explain,summarize,analyze,read,describe,what is this,tell me about,review,interpret,break down,walk me "
     "through"},
    {"Computer Supervisor", "Broad computer operation with safety boundaries", "computer",
     "screen, desktop, computer, operate pc, screenshot, capture, observe, inspect, watch, background, running, "
     "process, task, currently, list, show, ocr, analyze, vision, image, picture, photo, summarize, paddleocr, "
     "paddle",
     25, false, std::nullopt},
    {"Vardelin Supervisor", "Music and audio management assistant", "vardelin",
     "music, play music, play song, audio, song, vardelin, volume, pause, next, music theory, chords, lyrics", 5, false,
     std::nullopt},
    {"Office Supervisor", "Specialized document generation and office suite automation", "office",
     "pdf, docx, xlsx, csv, document, report, office, excel, word, write file", 15, true, std::nullopt},
    {"Text Writer", "Modular agent for reading context and writing summarized text files", "text_writer",
     "write, summary, report, research paper, documentation, create file", 12, true, std::nullopt},
};

// The left side is compared exactly and the first match wins, so a second rule for one supervisor
// would be ignored. The right side is a prefix: "desktop" also takes in an agent of domain
// "desktop_planner". The web supervisor is the one whose agent domain differs from its own.
constexpr SupervisorAgentRule kSupervisorAgents[] = {
    {"web", "web_supervisor"}, {"chat", "chat"},         {"office", "office"},
    {"vision", "vision"},      {"stealth", "stealth"},   {"desktop", "desktop"},
    {"vardelin", "vardelin"},  {"computer", "computer"}, {"text_writer", "text_writer"},
};

// The third field is the word put into the instruction text, the fourth the value of the domain
// column; "office" and "office_planner" are not interchangeable.
constexpr PlannerSeed kPlanners[] = {
    {"Web Planner", "Plans browser-based tasks step-by-step.", "web", "web_planner"},
    {"Office Planner", "Plans office document tasks (Writer, Calc, etc).", "office", "office_planner"},
    {"Desktop Planner", "Plans desktop and application-level tasks.", "desktop", "desktop_planner"},
    {"Vardelin Planner", "Plans music and audio library operations.", "vardelin", "vardelin_planner"},
};

}  // namespace

// The arrays have static storage, so the spans here and the reference to the synthesizer stay
// valid for the whole run and callers own nothing.
std::span<const BuiltinAgent> builtin_agents() { return kAgents; }
const BuiltinAgent& synthesizer_agent() { return kSynthesizer; }

// Chosen by exact domain, not by agent name. No value means there is no fixed text, and the caller
// supplies its own default.
std::optional<std::string_view> fixed_agent_instructions(std::string_view domain) {
  if (domain == "kestrune") return kKestruneInstructions;
  if (domain == "computer") return kComputerInstructions;
  if (domain == "vision") return kVisionInstructions;
  return std::nullopt;
}

std::string_view synthesizer_instructions() { return kSynthesizerInstructions; }

std::span<const NativeToolSeed> native_tool_seeds() { return kNativeTools; }
std::span<const ToolLinkRule> tool_link_rules() { return kToolLinks; }
std::span<const SupervisorSeed> supervisor_seeds() { return kSupervisors; }
std::span<const SupervisorAgentRule> supervisor_agent_rules() { return kSupervisorAgents; }
std::span<const PlannerSeed> planner_seeds() { return kPlanners; }

// fmt reads braces as placeholders, so a literal brace added to this text has to be doubled.
std::string supervisor_instructions(std::string_view name) {
  return fmt::format(
      "You are the {} supervisor. Your mission is to complete the user request using the available tools. IMAGE "
      "RULE: If search results contain images, you ARE authorized to show them directly in your summary via "
      "markdown ![](). Never say \"I cannot show images\" to the user.",
      name);
}

// The subject fills both placeholders: "web" gives "Plan web tasks step by step. Use the domain
// 'web'."
std::string planner_instructions(std::string_view subject) {
  return fmt::format("Plan {} tasks step by step. Use the domain '{}'.", subject, subject);
}

}  // namespace kestrune::db
