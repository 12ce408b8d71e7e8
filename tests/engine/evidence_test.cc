/*
 * Pins down how step results become numbered evidence, how that evidence is rendered for prompts,
 * and how it is used to check a summary's citations. Merging gives each new fact a tag such as E1
 * and a row id; grounding then splits a summary into sentences and looks up their [E1] style
 * markers among those tags. Marker expansion goes the other way and puts the fact's text back into
 * tool input. The expected values are exact strings, so a change of wording or spacing in the
 * engine shows up here.
 */
#include "engine/execution_state.h"
#include "engine/grounding.h"

#include <gtest/gtest.h>

using namespace kestrune::engine;

namespace {

// Row ids in tests: 101, 102, ...
struct Ids {
  // Every function from fn() advances this one counter through a pointer to the struct, so ids run
  // on across several merges and the struct must outlive the functions.
  int64_t next = 101;
  NextRowId fn() {
    return [this] { return next++; };
  }
};

// Builds a successful result. The raw response is a fixed word, so a test can tell when grounding
// has replaced it.
SupervisorExecutionResult step(std::string summary, std::vector<std::string> evidence = {},
                               Json extra = Json::object()) {
  SupervisorExecutionResult r;
  r.status = "completed";
  r.summary = std::move(summary);
  r.evidence = std::move(evidence);
  r.extra = std::move(extra);
  r.raw_response = "raw";
  return r;
}

}  // namespace

TEST(MergeStepIntoState, AddsTaggedEvidenceOnceAcrossSteps) {
  ExecutionState state;
  Ids ids;
  // Covers four shapes of entry: plain text, JSON with a snippet and url, JSON with a text and
  // source, and "[1]", which is valid JSON but not an object and is kept as plain text. Links
  // inside the text become [Source], while a url field is kept whole as the source.
  merge_step_into_state(
      state, ids.fn(),
      step("", {"Plain fact from https://a.test/x", R"({"snippet":"See https://b.test","url":"https://b.test"})",
                R"({"text":"t","source":"wiki"})", "[1]"}));
  ASSERT_EQ(state.evidence.size(), 4u);
  EXPECT_EQ(state.evidence[0], (EvidenceItem{"E1", "Plain fact from [Source]", "collected_data", 101, ""}));
  EXPECT_EQ(state.evidence[1], (EvidenceItem{"E2", "See [Source]", "https://b.test", 102, ""}));
  EXPECT_EQ(state.evidence[2], (EvidenceItem{"E3", "t", "wiki", 103, ""}));
  EXPECT_EQ(state.evidence[3], (EvidenceItem{"E4", "[1]", "collected_data", 104, ""}));

  // The same entries again add nothing and use no tag; a new one continues at E5.
  merge_step_into_state(state, ids.fn(), step("", {"Plain fact from https://a.test/x", "new fact"}));
  ASSERT_EQ(state.evidence.size(), 5u);
  EXPECT_EQ(state.evidence[4], (EvidenceItem{"E5", "new fact", "collected_data", 105, ""}));
  EXPECT_EQ(state.next_evidence_number, 6u);
}

TEST(MergeStepIntoState, AddsInsightsFromTextExtrasAndLongSummaries) {
  ExecutionState state;
  Ids ids;
  // A summary of 20 bytes adds no insight and one of 21 does. Among the extras the string gives
  // "tool: web_search", the number 3 gives nothing, and the same tool in the next step is not
  // listed twice.
  merge_step_into_state(state, ids.fn(), step("20 bytes exactly....", {}, Json{{"tool", "web_search"}, {"n", 3}}));
  EXPECT_EQ(state.insights, std::vector<std::string>{"tool: web_search"});
  merge_step_into_state(state, ids.fn(), step("21 bytes exactly.....", {}, Json{{"tool", "web_search"}}));
  EXPECT_EQ(state.insights, (std::vector<std::string>{"tool: web_search", "Context: 21 bytes exactly....."}));

  // Cleaning comes before cutting: the link shrinks to [Source] and the [E1] marker goes, leaving
  // 15 + 150 = 165 bytes. The first 100 are kept, which is the 15 byte opening and 85 letters,
  // followed by "...".
  const std::string long_summary = "Visit https://x.test [E1] " + std::string(150, 'a');
  merge_step_into_state(state, ids.fn(), step(long_summary));
  const std::string cleaned = "Visit [Source] " + std::string(150, 'a');
  EXPECT_EQ(state.insights.back(), "Context: " + cleaned.substr(0, 100) + "...");

  // A cut inside a multi-byte character backs off to the character boundary.
  std::string multibyte = std::string(99, 'b') + "é and more text";
  merge_step_into_state(state, ids.fn(), step(multibyte));
  EXPECT_EQ(state.insights.back(), "Context: " + std::string(99, 'b') + "...");
}

// Headings appear even when their lists are empty, so the block keeps one shape. An evidence line
// shows both the tag and the row id.
TEST(RenderStructuredState, FixedBlockWithAllHeadings) {
  ExecutionState empty;
  EXPECT_EQ(render_structured_state(empty),
            "═══ STRUCTURED_STATE (EVIDENCE-FIRST) ═══\nGROUNDED EVIDENCE:\n\nDERIVED_INSIGHTS:\n\nUNKNOWNS / "
            "GAPS:\n══════════════════════");
  ExecutionState s;
  s.evidence = {{"E1", "fact", "web", 7, ""}};
  s.insights = {"Context: x"};
  s.unknowns = {"gap"};
  EXPECT_EQ(render_structured_state(s),
            "═══ STRUCTURED_STATE (EVIDENCE-FIRST) ═══\nGROUNDED EVIDENCE:\n[E1] fact (Source: web) [ID: 7]\n"
            "\nDERIVED_INSIGHTS:\n- Context: x\n\nUNKNOWNS / GAPS:\n- gap\n══════════════════════");
}

// The point in "3.5" or "example.com" has no space after it and ends nothing, and in "Wait..."
// only the last point does. A newline counts as space after punctuation but does not end a
// sentence alone. The results are views into the input, which must stay alive while they are used.
TEST(SplitSentences, EndsOnlyAtPunctuationBeforeSpaceOrEnd) {
  struct Case {
    const char* text;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"One. Two! Three? Four", {"One.", "Two!", "Three?", "Four"}},
      {"Revenue was 3.5 billion. Next.", {"Revenue was 3.5 billion.", "Next."}},
      {"Wait... what?! Yes.", {"Wait...", "what?!", "Yes."}},
      {"Line one\nline two.\n\nThird.", {"Line one\nline two.", "Third."}},
      {"See example.com for more.", {"See example.com for more."}},
      {"  ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sentences(c.text), c.want) << c.text;
}

// A marker is "[E", digits and "]" with nothing else, so [E], [E1 ] and [e1] are passed over.
// Adding the match's length to its position, 6 + 5 = 11, resumes the search just behind [E12].
TEST(CollectCitationMatch, FindsMarkersInOrder) {
  auto m = collect_citation_match("x [E] [E12] [E3]");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "[E12]");
  EXPECT_EQ(m->tag, "E12");
  EXPECT_EQ(m->position, 6u);
  auto next = collect_citation_match("x [E] [E12] [E3]", m->position + m->text.size());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->tag, "E3");
  EXPECT_FALSE(collect_citation_match("[E1 ] [e1] E1"));
}

namespace {

// Row ids are 900 plus the tag number, so a mix-up of tag and id would be visible. The next number
// is set as merging would leave it, ready for tag n + 1.
ExecutionState state_with_tags(int n) {
  ExecutionState s;
  for (int i = 1; i <= n; ++i)
    s.evidence.push_back({"E" + std::to_string(i), "fact " + std::to_string(i), "web", 900 + i, ""});
  s.next_evidence_number = static_cast<uint64_t>(n) + 1;
  return s;
}

}  // namespace

TEST(CompileGroundedResponse, KeepsBackedSentencesAndAbstainsWhenMostAreNot) {
  struct Case {
    const char* note;
    std::string summary;
    int tags;
    std::vector<std::string> artifacts;
    std::string want_summary;
    std::string want_status;
    bool want_verified;
  };
  // The share of missing citations decides first: 1 of 2 goes on, 1 of 1 abstains, unless the step
  // has an artifact. After that, sentences with an unknown tag are dropped, as are long uncited
  // ones with a figure, while "Short 5." stays. If nothing is left the original text is returned
  // as completed but not verified. Tags are compared as text, so E01 is not E1.
  const Case cases[] = {
      {.note = "one of two citations missing: ratio 0.5 keeps going",
       .summary = "Paris is big [E1]. Rome is old [E7].",
       .tags = 1,
       .artifacts = {},
       .want_summary = "Paris is big [E1].",
       .want_status = "completed",
       .want_verified = true},
      {.note = "only citation missing: abstain",
       .summary = "Rome is old [E7].",
       .tags = 1,
       .artifacts = {},
       .want_summary = std::string(kAbstainSummary),
       .want_status = "stalled",
       .want_verified = false},
      {.note = "no evidence at all: cited sentences drop",
       .summary = "Paris [E1]. Short one.",
       .tags = 0,
       .artifacts = {},
       .want_summary = "",
       .want_status = "stalled",
       .want_verified = false},
      {.note = "missing citation with an artifact: dropped, rest kept",
       .summary = "Rome is old [E7]. See the file.",
       .tags = 1,
       .artifacts = {"assets/x.pdf"},
       .want_summary = "See the file.",
       .want_status = "completed",
       .want_verified = true},
      {.note = "no citations never abstain; long figures go",
       .summary = "Sales rose by 12 percent over the last quarter here. Short 5. Fine.",
       .tags = 0,
       .artifacts = {},
       .want_summary = "Short 5. Fine.",
       .want_status = "completed",
       .want_verified = true},
      {.note = "decimals stay inside their sentence",
       .summary = "Revenue was 3.5 billion [E1]. Good.",
       .tags = 1,
       .artifacts = {},
       .want_summary = "Revenue was 3.5 billion [E1]. Good.",
       .want_status = "completed",
       .want_verified = true},
      {.note = "four short sentences rejoined",
       .summary = "One.  Two!\nThree? Four",
       .tags = 0,
       .artifacts = {},
       .want_summary = "One. Two! Three? Four",
       .want_status = "completed",
       .want_verified = true},
      {.note = "every sentence dropped: text kept, not verified",
       .summary = "Sales rose by 12 percent over the last quarter here.",
       .tags = 0,
       .artifacts = {},
       .want_summary = "Sales rose by 12 percent over the last quarter here.",
       .want_status = "completed",
       .want_verified = false},
      {.note = "leading zero matches no tag",
       .summary = "Fact [E01].",
       .tags = 1,
       .artifacts = {},
       .want_summary = std::string(kAbstainSummary),
       .want_status = "stalled",
       .want_verified = false},
  };
  for (const auto& c : cases) {
    Ids ids;
    auto s = step(c.summary);
    s.artifacts = c.artifacts;
    const ExecutionState state = state_with_tags(c.tags);
    auto out = compile_grounded_response(s, state, ids.fn());
    // An empty expected summary in a stalled case stands for the abstain text.
    const std::string expected_summary =
        c.want_summary.empty() && c.want_status == "stalled" ? std::string(kAbstainSummary) : c.want_summary;
    EXPECT_EQ(out.summary, expected_summary) << c.note;
    EXPECT_EQ(out.status, c.want_status) << c.note;
    EXPECT_EQ(out.verified, c.want_verified) << c.note;
    if (c.want_status == "stalled") {
      EXPECT_EQ(out.raw_response, "Grounding failed") << c.note;
    }
    EXPECT_EQ(state.evidence.size(), static_cast<size_t>(c.tags)) << c.note;
  }
}

// The state is empty, so the step's own entry would become E1 once merged, and the summary may
// cite it under that number beforehand. The figure 330 stays because its sentence has a known tag.
TEST(CompileGroundedResponse, EvidenceOfTheSameStepCanBeCited) {
  Ids ids;
  auto s = step("The tower is 330 m tall [E1].", {"Eiffel tower height 330 m"});
  auto out = compile_grounded_response(s, ExecutionState{}, ids.fn());
  EXPECT_EQ(out.summary, "The tower is 330 m tall [E1].");
  EXPECT_TRUE(out.verified);
}

// Markers are replaced in strings at any depth shown here, including inside the array, but the key
// "[E2]" stays, as do numbers, null and true. Unknown tags are left as written. The comparison of
// dumps relies on the JSON type keeping insertion order, since sorting would put "[E2]" before
// "text".
TEST(ExpandEvidenceMarkers, ReplacesKnownMarkersInValuesOnly) {
  ExecutionState s = state_with_tags(2);
  Json input = Json::parse(R"({"text":"Use [E1] and [E1] but not [E9] or [E01]","[E2]":["[E2]",3,null,true]})");
  Json out = expand_evidence_markers(input, s);
  EXPECT_EQ(out.dump(),
            R"({"text":"Use \"fact 1\" [Grounded ID: 901] and \"fact 1\" [Grounded ID: 901] but not [E9] or [E01]",)"
            R"("[E2]":["\"fact 2\" [Grounded ID: 902]",3,null,true]})");
}
