/*
 * Keeps a page as a map from node id to node and changes it by batches of JSON operations, each an
 * array of a code, an id and arguments. Links between nodes are ids held on both sides: a parent
 * lists its children, and a child names its parent, with 0 for none. An operation that fails a
 * check stops the batch and sets the error text, while the operations before it stay applied.
 * Printing walks the tree from the root, node 1.
 */
#include "ui/fake_dom.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestrune::ui::testing {

FakeDom::FakeDom() { nodes_[1].tag = "root"; }

// Unlinks the node from its parent only; the node and its subtree stay in the map, ready to be
// inserted elsewhere.
void FakeDom::detach(uint32_t id) {
  auto& n = nodes_[id];
  if (n.parent) {
    auto& siblings = nodes_[n.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    n.parent = 0;
  }
}

// Removes a whole subtree from the map but leaves the parent's child list alone, so callers detach
// the node or clear that list themselves.
void FakeDom::drop(uint32_t id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  // Copied first, because erasing the node destroys its child list.
  auto kids = it->second.children;
  nodes_.erase(it);
  for (uint32_t k : kids) drop(k);
}

bool FakeDom::apply(const std::string& batch) {
  // Malformed JSON throws here and does not return false.
  auto ops = nlohmann::json::parse(batch);
  for (const auto& op : ops) {
    int code = op[0];
    uint32_t id = op[1];
    // Has to run before nodes_[x], which would silently create a missing node.
    auto need = [&](uint32_t x) {
      if (!nodes_.count(x)) {
        error_ = "unknown node " + std::to_string(x) + " in " + op.dump();
        return false;
      }
      return true;
    };
    switch (code) {
      case 0:
        // Starts from a blank node, so nothing of an earlier node with this id remains.
        nodes_[id] = DomNode{};
        nodes_[id].tag = op[2];
        break;
      case 1:
        nodes_[id] = DomNode{};
        nodes_[id].text = true;
        nodes_[id].data = op[2];
        break;
      case 2:
        if (!need(id)) return false;
        nodes_[id].attrs[op[2]] = op[3];
        break;
      case 3:
        if (!need(id)) return false;
        nodes_[id].attrs.erase(std::string(op[2]));
        break;
      case 4:
        if (!need(id)) return false;
        {
          // A boolean false becomes the empty string and so removes the property; true is stored
          // as "true".
          std::string v = op[3].is_boolean() ? (op[3].get<bool>() ? "true" : "") : op[3].get<std::string>();
          if (v.empty()) {
            nodes_[id].props.erase(std::string(op[2]));  // the DOM default
          } else {
            nodes_[id].props[op[2]] = v;
          }
        }
        break;
      case 5: {
        if (!need(id)) return false;
        auto& n = nodes_[id];
        // On a text node this replaces the data; on an element it replaces all content by a single
        // text child, or by nothing if the text is empty.
        if (n.text) {
          n.data = op[2];
        } else {
          for (uint32_t k : std::vector<uint32_t>(n.children)) drop(k);
          n.children.clear();
          n.html.clear();
          std::string t = op[2];
          if (!t.empty()) {
            uint32_t tid = 0x80000000u + static_cast<uint32_t>(nodes_.size());
            nodes_[tid].text = true;
            nodes_[tid].data = t;
            nodes_[tid].parent = id;
            nodes_[id].children.push_back(tid);
          }
        }
        break;
      }
      case 6: {
        uint32_t parent = op[1];
        uint32_t child = op[2];
        uint32_t before = op[3];
        // A before of 0 means append and is not looked up.
        if (!need(parent) || !need(child) || (before && !need(before))) return false;
        if (nodes_[parent].text) {
          error_ = "insert into text node";
          return false;
        }
        // Detaching first turns an insert into a move, and the anchor is searched only afterwards
        // because the erase shifts positions. Moving 4 before 2 in [2, 3, 4] gives [2, 3], then
        // [4, 2, 3].
        detach(child);
        auto& kids = nodes_[parent].children;
        auto pos = before ? std::find(kids.begin(), kids.end(), before) : kids.end();
        if (before && pos == kids.end()) {
          error_ =
              "anchor " + std::to_string(before) + " not a child of " + std::to_string(parent) + " in " + op.dump();
          return false;
        }
        kids.insert(pos, child);
        nodes_[child].parent = parent;
        break;
      }
      case 7:
        if (!need(id)) return false;
        // Without this the parent would keep a dead id and print would throw at it.
        detach(id);
        drop(id);
        break;
      case 8:
        if (!need(id)) return false;
        for (uint32_t k : std::vector<uint32_t>(nodes_[id].children)) drop(k);
        nodes_[id].children.clear();
        // Kept as a raw string and not parsed, so elements inside it do not become nodes.
        nodes_[id].html = op[2];
        break;
      case 9:
        if (!need(id)) return false;
        nodes_[id].listeners[op[2]] = op[3];
        break;
      case 10:
        if (!need(id)) return false;
        nodes_[id].listeners.erase(std::string(op[2]));
        break;
      default:
        error_ = "unknown op " + op.dump();
        return false;
    }
  }
  return true;
}

// Writes values as they are, without escaping. Maps iterate in key order, which makes the output
// independent of the order of the patches.
void FakeDom::print(uint32_t id, std::string& out) const {
  const auto& n = nodes_.at(id);
  if (n.text) {
    out += n.data;
    return;
  }
  out += "<" + n.tag;
  for (const auto& [k, v] : n.attrs) out += " " + k + "=\"" + v + "\"";
  for (const auto& [k, v] : n.props) out += " prop:" + k + "=\"" + v + "\"";
  for (const auto& [k, v] : n.listeners) out += " on:" + k + "=\"" + std::to_string(v) + "\"";
  out += ">" + n.html;
  for (uint32_t c : n.children) print(c, out);
  out += "</" + n.tag + ">";
}

std::string FakeDom::html() const {
  std::string out;
  for (uint32_t c : nodes_.at(1).children) print(c, out);
  return out;
}

}  // namespace kestrune::ui::testing
