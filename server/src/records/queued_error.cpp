/*
 * Writes and reads the queue file as one JSON object that maps each fingerprint to a record, and
 * builds the JSON values sent in an upload. The writer appends each record by hand in declared
 * field order. The reader walks the text with a JsonCursor, accepts each record in object or
 * positional form, and stops at the first failure with the cursor's error, path included.
 */
#include "records/queued_error.h"

#include "records/json_cursor.h"
#include "records/pretty_writer.h"
#include "records/stream_readers.h"

namespace ostrel {

namespace {
// Field numbers passed to read_field follow this order, and the positional form uses the same
// order.
constexpr std::array<std::string_view, 4> kFields = {"fingerprint", "kind", "message", "count"};
}  // namespace

void write_queued_error(const QueuedError& record, std::string& out) {
  out += "{\"fingerprint\":";
  append_json_string(out, record.fingerprint);
  out += ",\"kind\":";
  append_json_string(out, record.kind);
  out += ",\"message\":";
  append_json_string(out, record.message);
  out += ",\"count\":";
  out += std::to_string(record.count);
  out += '}';
}

namespace {

// Object or positional form, inside the queue file.
bool read_queued_error(JsonCursor& cur, QueuedError& out) {
  QueuedError rec;
  auto read_field = [&](std::size_t f) {
    switch (f) {
      case 0:
        return read_string_from_json_text(cur, rec.fingerprint);
      case 1:
        return read_string_from_json_text(cur, rec.kind);
      case 2:
        return read_string_from_json_text(cur, rec.message);
      default:
        return read_i64_from_json_text(cur, rec.count);
    }
  };
  int c = cur.peek();
  if (c == '{') {
    std::array<bool, 4> seen{};
    if (!read_object_text(cur, kFields, seen, read_field)) return false;
    // Unlike Mapping, every field is required, and the first absent one in this order is named,
    // for example "missing field `kind`".
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      if (!seen[f]) return cur.fail_data(msg_missing_field(kFields[f]));
    }
  } else if (c == '[') {
    auto missing = [&](std::size_t i) {
      // A short array, for example one of three elements, fails with "invalid length 3, expected
      // struct QueuedError with 4 elements".
      return cur.fail_data(msg_invalid_length(i, expect_struct_with("QueuedError", 4)));
    };
    if (!read_positional_text(cur, 4, read_field, missing)) return false;
  } else {
    return cur.fail_invalid_type(kExpectQueuedError);
  }
  out = std::move(rec);
  return true;
}

}  // namespace

Result<std::map<std::string, QueuedError>> read_queue_file(std::string_view text) {
  JsonCursor cur(text);
  std::map<std::string, QueuedError> queue;
  auto fail = [&]() -> Result<std::map<std::string, QueuedError>> {
    return cur.take_error().to_error();
  };
  if (cur.peek() != '{') {
    // The top level must be an object; an array fails as an invalid type against "a map".
    cur.fail_invalid_type("a map");
    return fail();
  }
  if (!cur.enter()) return fail();
  bool first = true;
  std::string key;
  for (;;) {
    int r = cur.object_next_key(first, key);
    if (r < 0) return fail();
    if (r == 0) break;
    if (!cur.object_colon()) return fail();
    // The fingerprint is pushed so that a bad record's error names it, and it stays pushed when
    // the read fails.
    cur.push_key(key);
    QueuedError rec;
    if (!read_queued_error(cur, rec)) return fail();
    cur.pop_path();
    // A later duplicate fingerprint replaces the earlier record.
    queue.insert_or_assign(key, std::move(rec));
  }
  if (!cur.finish()) return fail();
  return queue;
}

std::string write_queue_file(const std::map<std::string, QueuedError>& queue) {
  std::string out = "{";
  bool first = true;
  // std::map order writes fingerprints in byte order, so equal queues give identical text.
  for (const auto& [fingerprint, record] : queue) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, fingerprint);
    out += ':';
    write_queued_error(record, out);
  }
  out += '}';
  return out;
}

nlohmann::json write_queued_error_to_value(const QueuedError& record) {
  nlohmann::json out = nlohmann::json::object();
  // nlohmann's default object sorts its keys, so count comes first in the output whatever the
  // insertion order.
  out["count"] = record.count;
  out["fingerprint"] = record.fingerprint;
  out["kind"] = record.kind;
  out["message"] = record.message;
  return out;
}

nlohmann::json write_queued_error_list_to_value(const std::vector<QueuedError>& records) {
  nlohmann::json out = nlohmann::json::array();
  for (const QueuedError& r : records) out.push_back(write_queued_error_to_value(r));
  return out;
}

}  // namespace ostrel
