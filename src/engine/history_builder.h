// The conversation history as the models receive it, rebuilt from the stored
// messages on every query: assistant turns as stored, user turns cleaned of
// the engine's <shadow_context> tags, each attachment as a grounding block of
// its text and, for images, the image itself. Attachments without stored text
// are extracted and their complete texts stored; the newest message's
// attachments are described again for the current query.
#pragma once

#include "backend/conversations.h"
#include "engine/engine_services.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace kestrune::engine {

boost::asio::awaitable<llm::History> build_history(const EngineServices& services,
                                                   const std::vector<backend::MessageRecord>& messages,
                                                   const std::string& query);

}  // namespace kestrune::engine
