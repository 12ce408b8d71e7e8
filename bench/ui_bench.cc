// The UI runtime on a chat-sized list: 1,000 message bubbles of the kind the
// conversation view draws. Measures the initial render (with patch encoding),
// the re-render after appending one message, the size of that patch batch and
// the memory held per rendered element: every byte allocated during the
// render and still held after it (nodes, attributes, texts, component props
// and scopes, handlers, the DOM id slots), over the number of DOM elements.
// Class and style values are shared process-wide, like literals: only the
// first iteration pays for them.
#include "ui/element.h"
#include "ui/hooks.h"
#include "ui/runtime.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<int64_t> g_live_bytes{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace kestrune::ui {
namespace {

struct Message {
  int64_t id;
  std::string role;
  std::string content;
  std::string created_at;
  bool operator==(const Message&) const = default;
};

struct BubbleProps {
  Message message;
  Callback<void(std::string)> on_copy;
  bool operator==(const BubbleProps&) const = default;
};

Element MessageBubble(const BubbleProps& props) {
  const Message& m = props.message;
  const bool user = m.role == "user";
  auto on_copy = props.on_copy;
  std::string text = m.content;
  return div(cls(user ? "flex w-full justify-end" : "flex w-full justify-start"),
             div(cls(user ? "max-w-[80%] rounded-2xl rounded-tr-none bg-blue-600 px-4 py-3 text-white shadow-sm"
                          : "group relative max-w-[95%] rounded-2xl rounded-tl-none border border-blue-100 "
                            "bg-blue-50 px-4 py-3 text-slate-800"),
                 div(cls("mb-1 flex items-center gap-2 text-[10px] font-bold uppercase tracking-wider opacity-70"),
                     span(user ? "You" : "Kestrune"), span(cls("font-mono"), m.created_at)),
                 div(cls("markdown-content text-sm leading-relaxed"), p(cls("mb-2 last:mb-0"), m.content)),
                 button(cls("absolute right-2 top-2 rounded p-1 opacity-0 transition group-hover:opacity-100"),
                        title("Copy message"), on_click([on_copy, text] { on_copy(text); }),
                        material_icon("content_copy", 14, "text-slate-400"))));
}

struct ListProbe {
  Signal<std::vector<Message>> messages;
};
struct ListProps {
  ListProbe* probe;
  bool operator==(const ListProps&) const = default;
};

Element MessageList(const ListProps& p) {
  auto messages = use_signal<std::vector<Message>>(std::vector<Message>{});
  p.probe->messages = messages;
  auto copy = use_callback<void(std::string)>([](std::string) {});
  std::vector<Element> bubbles;
  bubbles.reserve(messages().size());
  for (const auto& m : messages()) {
    bubbles.push_back(keyed(std::to_string(m.id), component(MessageBubble, BubbleProps{m, copy})));
  }
  return div(id_attr("chat-scroll-container"), cls("flex-1 space-y-4 overflow-y-auto p-6"), std::move(bubbles));
}

Message make_message(int i) {
  std::string content =
      "Here is what I found about the quarterly numbers: revenue grew by " + std::to_string(i % 40) +
      "% while costs stayed flat. The main drivers were the new onboarding flow and the reduced churn in the "
      "enterprise tier. Let me know if you want a chart of the monthly figures.";
  return Message{int64_t{7300000000000000000} + i, i % 2 ? "assistant" : "user", content, "2025-01-02 10:11:12"};
}

std::vector<Message> make_messages(int n) {
  std::vector<Message> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(make_message(i));
  return out;
}

class CountingTransport final : public Transport {
 public:
  void send_patches(const std::string& batch) override { last_bytes = batch.size(); }
  void eval(const std::string&) override {}
  void eval_value(uint64_t, const std::string&) override {}
  std::size_t last_bytes = 0;
};

std::size_t count_elements(const Node& n) {
  std::size_t c = n.kind == NodeKind::kElement ? 1 : 0;
  for (const auto& k : n.children) c += count_elements(*k);
  return c;
}

// state.range(0): 1 for realistic texts, 0 for empty ones (the runtime's own
// share of the memory, without the copies of message texts in the tree).
void BM_InitialRender1000(benchmark::State& state) {
  auto messages = make_messages(1000);
  if (state.range(0) == 0) {
    for (auto& m : messages) m.content.clear(), m.created_at.clear();
  }
  std::size_t batch = 0;
  double per_element = 0;
  for (auto _ : state) {
    state.PauseTiming();
    boost::asio::io_context io;
    CountingTransport transport;
    ListProbe probe;
    {
      Runtime rt(io, transport);
      rt.mount(component(MessageList, ListProps{&probe}));
      probe.messages.set(messages);  // the app's own data does not count
      int64_t before = g_live_bytes.load();
      state.ResumeTiming();
      rt.flush();
      state.PauseTiming();
      int64_t held = g_live_bytes.load() - before;
      std::size_t elements = count_elements(*rt.root());
      per_element = static_cast<double>(held) / static_cast<double>(elements);
      batch = transport.last_bytes;
      state.counters["elements"] = static_cast<double>(elements);
    }
    state.ResumeTiming();
  }
  state.counters["batch_bytes"] = static_cast<double>(batch);
  state.counters["bytes_per_element"] = per_element;
}
BENCHMARK(BM_InitialRender1000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AppendOneTo1000(benchmark::State& state) {
  boost::asio::io_context io;
  CountingTransport transport;
  ListProbe probe;
  Runtime rt(io, transport);
  rt.mount(component(MessageList, ListProps{&probe}));
  probe.messages.set(make_messages(1000));
  rt.flush();
  int next = 1000;
  std::size_t bytes = 0;
  for (auto _ : state) {
    probe.messages.with_mut([&](std::vector<Message>& v) { v.push_back(make_message(next++)); });
    rt.flush();
    bytes = transport.last_bytes;
    state.PauseTiming();
    probe.messages.with_mut([](std::vector<Message>& v) { v.erase(v.begin()); });  // back to 1,000
    rt.flush();
    state.ResumeTiming();
  }
  state.counters["batch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AppendOneTo1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::ui
BENCHMARK_MAIN();
