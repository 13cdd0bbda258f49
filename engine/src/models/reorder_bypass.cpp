/*
 * Rewrites a serialized ONNX model so that each AffineHardSwish node between a ReorderOutput and a
 * ReorderInput reads and writes the blocked tensors itself, with both reorder nodes dropped. A
 * small protobuf reader splits each message into fields that keep their raw bytes, so every field
 * the pass does not edit is copied back byte for byte, unknown ones included. bypass_reorders
 * finds the model's one graph field. bypass_in_graph indexes the nodes by producer and reader
 * counts, picks the pairs, and writes the graph again without the dropped nodes and their
 * value_info entries. Any message it cannot read, or any subgraph, abandons the whole edit.
 */
#include "models/reorder_bypass.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/varint.h"
#include "models/fused_ops.h"

namespace ostrel {
namespace {

// The field numbers of the ONNX messages read here.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphNode = 1;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kGraphValueInfo = 13;
constexpr uint32_t kNodeInput = 1;
constexpr uint32_t kNodeOutput = 2;
constexpr uint32_t kNodeOpType = 4;
constexpr uint32_t kNodeAttribute = 5;
constexpr uint32_t kNodeDomain = 7;
constexpr uint32_t kAttributeName = 1;
constexpr uint32_t kAttributeInt = 3;
constexpr uint32_t kAttributeGraph = 6;
constexpr uint32_t kAttributeGraphs = 11;
constexpr uint32_t kValueInfoName = 1;

// The protobuf wire types accepted; groups (3 and 4) and any other value make read_fields fail.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kFixed32 = 5;

// Domain of the runtime's blocked-layout nodes; both turns of a pair must carry it.
constexpr const char* kBlockedDomain = "com.microsoft.nchwc";
constexpr int64_t kWidestBlock = 16;

// One field of a message: its whole bytes (key included), and its payload
// for a length-delimited field or its value for a varint.
struct Field {
  uint32_t number = 0;
  int wire = 0;
  std::string_view whole;
  std::string_view payload;
  // Set only for varints; fixed-width fields are stepped over and their value is not kept.
  uint64_t value = 0;
};

// Reads a base-128 varint at `at` and advances it. Fails when the bytes run out, or after ten
// bytes with no final byte. Example: 0x96 0x01 gives 0x16 | (1 << 7) = 150.
bool read_varint(std::string_view bytes, std::size_t& at, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) return false;
    const auto byte = static_cast<uint8_t>(bytes[at++]);
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// The fields of a message in order; false when the bytes are not one.
bool read_fields(std::string_view bytes, std::vector<Field>& fields) {
  fields.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t start = at;
    uint64_t key = 0;
    // Field number 0 is not valid protobuf, and numbers above 32 bits do not fit `number`; either
    // one makes the bytes not a message.
    if (!read_varint(bytes, at, key) || (key >> 3) == 0 || (key >> 3) > UINT32_MAX) return false;
    Field f;
    f.number = static_cast<uint32_t>(key >> 3);
    f.wire = static_cast<int>(key & 7);
    if (f.wire == kVarint) {
      if (!read_varint(bytes, at, f.value)) return false;
    } else if (f.wire == kFixed64 || f.wire == kFixed32) {
      const std::size_t size = f.wire == kFixed64 ? 8 : 4;
      // Compared as a remainder so that `at + size` can never wrap; `at` never passes the end
      // here.
      if (bytes.size() - at < size) return false;
      at += size;
    } else if (f.wire == kLengthDelimited) {
      uint64_t length = 0;
      // The same remainder test, so a huge declared length cannot wrap past the end.
      if (!read_varint(bytes, at, length) || length > bytes.size() - at) return false;
      f.payload = bytes.substr(at, static_cast<std::size_t>(length));
      at += static_cast<std::size_t>(length);
    } else {
      return false;  // groups: not in ONNX
    }
    // Spans key through payload, so a field left alone can be appended back exactly.
    f.whole = bytes.substr(start, at - start);
    fields.push_back(f);
  }
  return true;
}

// Key (number << 3 | 2), then the length as a varint, then the payload: field 1 with "ab" gives
// 0x0A 0x02 'a' 'b'.
void write_bytes_field(std::string& out, uint32_t number, std::string_view payload) {
  put_varint(out, (static_cast<uint64_t>(number) << 3) | kLengthDelimited);
  put_varint(out, payload.size());
  out.append(payload);
}

struct Node {
  std::vector<std::string_view> inputs;
  std::vector<std::string_view> outputs;
  std::string_view op_type;
  std::string_view domain;
  std::unordered_map<std::string_view, int64_t> ints;  // integer attributes
  bool has_subgraph = false;
};

// Keeps only what the pass needs: integer attributes by name, and whether any attribute holds a
// graph. For a repeated name the last value wins, and an unnamed attribute goes under the empty
// name. The int64 cast brings back negatives, which are written as ten-byte varints. The views
// point into `bytes`, which must outlive the node.
bool read_node(std::string_view bytes, Node& node) {
  std::vector<Field> fields;
  if (!read_fields(bytes, fields)) return false;
  std::vector<Field> attribute;
  for (const Field& f : fields) {
    const bool text = f.wire == kLengthDelimited;
    if (f.number == kNodeInput && text) {
      node.inputs.push_back(f.payload);
    } else if (f.number == kNodeOutput && text) {
      node.outputs.push_back(f.payload);
    } else if (f.number == kNodeOpType && text) {
      node.op_type = f.payload;
    } else if (f.number == kNodeDomain && text) {
      node.domain = f.payload;
    } else if (f.number == kNodeAttribute && text) {
      if (!read_fields(f.payload, attribute)) return false;
      std::string_view name;
      bool has_int = false;
      int64_t value = 0;
      for (const Field& a : attribute) {
        if (a.number == kAttributeName && a.wire == kLengthDelimited) name = a.payload;
        if (a.number == kAttributeInt && a.wire == kVarint) {
          has_int = true;
          value = static_cast<int64_t>(a.value);
        }
        if (a.number == kAttributeGraph || a.number == kAttributeGraphs) node.has_subgraph = true;
      }
      if (has_int) node.ints[name] = value;
    }
  }
  return true;
}

int64_t int_attribute(const Node& node, std::string_view name, int64_t fallback) {
  const auto it = node.ints.find(name);
  return it == node.ints.end() ? fallback : it->second;
}

bool is_op(const Node& node, std::string_view domain, std::string_view op) {
  return node.domain == domain && node.op_type == op;
}

// The node of `fields` with its first input and first output renamed.
std::string renamed_node(const std::vector<Field>& fields, std::string_view input,
                         std::string_view output) {
  std::string out;
  bool input_done = false;
  bool output_done = false;
  // Only the first input and first output fields are replaced; every other field keeps its bytes
  // and its place.
  for (const Field& f : fields) {
    if (f.number == kNodeInput && f.wire == kLengthDelimited && !input_done) {
      write_bytes_field(out, kNodeInput, input);
      input_done = true;
    } else if (f.number == kNodeOutput && f.wire == kLengthDelimited && !output_done) {
      write_bytes_field(out, kNodeOutput, output);
      output_done = true;
    } else {
      out.append(f.whole);
    }
  }
  return out;
}

// The graph's bytes with the pairs taken out, or empty when none is; false
// when the bytes are not a graph this reads.
bool bypass_in_graph(std::string_view graph, std::string& out, std::size_t& removed) {
  std::vector<Field> fields;
  if (!read_fields(graph, fields)) return false;
  std::vector<Field> parts;  // of one message inside
  std::vector<Node> nodes;
  std::vector<std::size_t> node_field;  // the field of each node
  std::unordered_map<std::string_view, std::size_t> producer;
  std::unordered_map<std::string_view, std::size_t> readers;  // graph outputs count too
  // `producer` maps each output name to the last node that writes it. `readers` counts each input
  // occurrence, so a node that reads a tensor twice counts as two readers.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (f.wire != kLengthDelimited) continue;
    if (f.number == kGraphNode) {
      Node node;
      // Reads inside a subgraph would not be counted, so a tensor could look read once when it is
      // not; such a graph is left alone.
      if (!read_node(f.payload, node) || node.has_subgraph) return false;
      for (std::string_view name : node.outputs) producer[name] = nodes.size();
      for (std::string_view name : node.inputs) ++readers[name];
      nodes.push_back(std::move(node));
      node_field.push_back(i);
    } else if (f.number == kGraphOutput) {
      if (!read_fields(f.payload, parts)) return false;
      for (const Field& v : parts) {
        if (v.number == kValueInfoName && v.wire == kLengthDelimited) ++readers[v.payload];
      }
    }
  }
  // Node index → its new bytes; dropped nodes and the tensors that went
  // with them.
  std::unordered_map<std::size_t, std::string> renamed;
  std::unordered_set<std::size_t> dropped;
  std::unordered_set<std::string_view> gone;
  // The node that reads a tensor read exactly once.
  std::unordered_map<std::string_view, std::size_t> only_reader;
  // A tensor that is also a graph output counts more than one reader, so it never gets an only
  // reader.
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    for (std::string_view name : nodes[n].inputs) {
      if (readers[name] == 1) only_reader[name] = n;
    }
  }
  // Example: X → ReorderOutput → A → AffineHardSwish → B → ReorderInput → Y becomes X →
  // AffineHardSwish → Y, and A and B no longer exist.
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const Node& op = nodes[n];
    if (!is_op(op, kFusedOpsDomain, kAffineHardSwishOp) || op.inputs.size() != 1 ||
        op.outputs.size() != 1) {
      continue;
    }
    const std::string_view plain_in = op.inputs[0];
    const std::string_view plain_out = op.outputs[0];
    const auto from = producer.find(plain_in);
    const auto to = only_reader.find(plain_out);
    // plain_in must be written by a node and read by this node alone; plain_out must feed exactly
    // one node and no graph output.
    if (from == producer.end() || to == only_reader.end() || readers[plain_in] != 1) continue;
    const Node& unblock = nodes[from->second];
    const Node& block = nodes[to->second];
    if (!is_op(unblock, kBlockedDomain, "ReorderOutput") || unblock.inputs.size() != 1 ||
        unblock.outputs.size() != 1 || int_attribute(unblock, "channels_last", 0) != 0) {
      continue;
    }
    const int64_t channels = int_attribute(unblock, "channels", 0);
    // Example: 24 channels are skipped (24 % 16 = 8), while 48 pass.
    if (channels <= 0 || channels % kWidestBlock != 0) continue;
    if (!is_op(block, kBlockedDomain, "ReorderInput") || block.inputs.size() != 1 ||
        block.outputs.size() != 1 || int_attribute(block, "channels_last", 0) != 0) {
      continue;
    }
    // A reorder node already taken by an earlier pair is not used a second time.
    if (dropped.count(from->second) || dropped.count(to->second)) continue;
    if (!read_fields(fields[node_field[n]].payload, parts)) return false;
    // The node now takes the ReorderOutput's blocked input and writes the ReorderInput's blocked
    // output.
    renamed[n] = renamed_node(parts, unblock.inputs[0], block.outputs[0]);
    dropped.insert(from->second);
    dropped.insert(to->second);
    gone.insert(plain_in);
    gone.insert(plain_out);
    ++removed;
  }
  // `out` stays empty; the caller reads `removed` to tell that nothing changed.
  if (removed == 0) return true;
  std::unordered_map<std::size_t, std::size_t> node_of_field;
  for (std::size_t n = 0; n < node_field.size(); ++n) node_of_field[node_field[n]] = n;
  out.reserve(graph.size());
  // Fields go out in their first order. Dropped nodes are skipped, renamed ones are written with
  // their new length, and all others keep their bytes.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (const auto node = node_of_field.find(i); node != node_of_field.end()) {
      if (dropped.count(node->second)) continue;
      if (const auto r = renamed.find(node->second); r != renamed.end()) {
        write_bytes_field(out, kGraphNode, r->second);
        continue;
      }
    } else if (f.number == kGraphValueInfo && f.wire == kLengthDelimited) {
      // The shapes recorded for the plain tensors, which no longer exist.
      if (!read_fields(f.payload, parts)) return false;
      bool stale = false;
      for (const Field& v : parts) {
        if (v.number == kValueInfoName && v.wire == kLengthDelimited && gone.count(v.payload)) {
          stale = true;
        }
      }
      if (stale) continue;
    }
    out.append(f.whole);
  }
  return true;
}

}  // namespace

BypassedModel bypass_reorders(std::string_view model) {
  BypassedModel result;
  std::vector<Field> fields;
  // An empty result with 0 removed tells the caller to keep the model as it is.
  if (!read_fields(model, fields)) return result;
  const Field* graph = nullptr;
  for (const Field& f : fields) {
    if (f.number != kModelGraph) continue;
    // A second graph field, or one that is not length-delimited, also ends with no edit.
    if (graph || f.wire != kLengthDelimited) return result;
    graph = &f;
  }
  if (!graph) return result;
  std::size_t removed = 0;
  std::string edited;
  // A graph it cannot read, or one with no pair, leaves `result.model` empty.
  if (!bypass_in_graph(graph->payload, edited, removed) || removed == 0) return result;
  result.model.reserve(model.size());
  for (const Field& f : fields) {
    if (&f == graph) {
      // Written anew because its length changed; the other fields of the model keep their bytes.
      write_bytes_field(result.model, kModelGraph, edited);
    } else {
      result.model.append(f.whole);
    }
  }
  result.removed = removed;
  return result;
}

}  // namespace ostrel
