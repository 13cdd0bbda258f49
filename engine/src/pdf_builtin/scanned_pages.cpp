/*
 * Turns each page of a PDF into one RGB raster by decoding the page's largest image according to
 * its last filter. extract_scanned_pages loads the document with qpdf and checks the page tree and
 * page count. It then calls pick_image, decode_image and rotation_of for each page in that order,
 * and turns the result by the page's quarter turns. A page that fails is skipped and its error
 * remembered; that error is returned only when no page yields an image. Each accepted image is
 * charged to the job's memory, and the running total is held against limits.total_bytes.
 */
#include "pdf_builtin/scanned_pages.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>

#include "core/job_control.h"
#include "image/quarter_turn.h"
#include "pdf_builtin/fallback_errors.h"
#include "pdf_builtin/qpdf_input.h"
#include "pdf_builtin/scan_raster.h"

namespace ostrel {
namespace {

// Caps the /Parent chain that rotation_of walks, so a cyclic or very deep tree stops after 64
// steps.
constexpr int kMaxPageTreeDepth = 64;

// An image object with the size read from its dictionary; area is W × H through raster_area, which
// gives 0 when either side is missing or not positive.
struct Candidate {
  QPDFObjectHandle object;
  int64_t width = 0;
  int64_t height = 0;
  uint64_t area = 0;
};

// The largest image of the page; among equals the last in resource-name
// order. Nothing when the page lists none or its list cannot be read.
std::optional<Candidate> pick_image(QPDFPageObjectHelper& page) {
  std::map<std::string, QPDFObjectHandle> images;
  try {
    images = page.getImages();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<Candidate> best;
  // std::map iterates in name order, and the >= below lets a later name win a tie.
  for (auto& [name, object] : images) {
    Candidate c;
    c.object = object;
    // A non-stream object is still taken as a candidate, sized from its own dictionary;
    // extract_scanned_pages refuses it later.
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    c.width = dict_int(dict, "/Width").value_or(0);
    c.height = dict_int(dict, "/Height").value_or(0);
    c.area = raster_area(c.width, c.height);
    // Because of >=, an image of area 0 can still be chosen, so a page whose only images lack
    // sizes still gets a candidate.
    if (!best || c.area >= best->area) best = c;
  }
  return best;
}

// Turns a value that is either one item or an array into a vector: an array gives at most its
// first 64 items, null gives an empty vector, and anything else gives one item.
std::vector<QPDFObjectHandle> as_list(QPDFObjectHandle value) {
  std::vector<QPDFObjectHandle> out;
  if (value.isArray()) {
    const int n = std::min(value.getArrayNItems(), 64);
    for (int i = 0; i < n; ++i) out.push_back(value.getArrayItem(i));
  } else if (!value.isNull()) {
    out.push_back(value);
  }
  return out;
}

// The last listed filter is the one left once the earlier ones are undone, so its name picks the
// decoder.
std::string last_filter(const std::vector<QPDFObjectHandle>& filters) {
  if (filters.empty()) return {};
  std::string name = name_or_empty(filters.back());
  // The short names of inline images turn up in streams too.
  if (name == "/DCT") name = "/DCTDecode";
  if (name == "/CCF") name = "/CCITTFaxDecode";
  return name;
}

// Guesses the component count from a substring of the colour-space name, or from the first item of
// an array space; /DeviceRGB gives 3 and [/CalGray …] gives 1. RGB is tested before CMYK and Gray,
// and 0 means none matched.
int components_of(QPDFObjectHandle color_space) {
  std::string name = name_or_empty(color_space);
  if (name.empty() && color_space.isArray() && color_space.getArrayNItems() > 0) {
    name = name_or_empty(color_space.getArrayItem(0));
  }
  if (name.find("RGB") != std::string::npos) return 3;
  if (name.find("CMYK") != std::string::npos) return 4;
  if (name.find("Gray") != std::string::npos) return 1;
  return 0;
}

// The stream bytes with no filter undone, cut to at most cap; UINT64_MAX takes them all.
std::string raw_bytes(QPDFObjectHandle stream, uint64_t cap) {
  std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(raw->getSize(), cap));
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), n);
}

// DCT data: the raw bytes with one filter; with more, the stream decoded by
// all filters but the last, or the raw bytes when that fails.
std::string jpeg_bytes(QPDFObjectHandle stream, const std::vector<QPDFObjectHandle>& filters,
                       uint64_t cap) {
  // With a single filter, the raw bytes are already the JPEG data.
  if (filters.size() > 1) {
    // Works on a copy so the document's own stream keeps its filters, then leaves it only the
    // filters before the last.
    QPDFObjectHandle copy = stream.copyStream();
    QPDFObjectHandle dict = copy.getDict();
    QPDFObjectHandle front = QPDFObjectHandle::newArray();
    for (std::size_t i = 0; i + 1 < filters.size(); ++i) front.appendItem(filters[i]);
    dict.replaceKey("/Filter", front);
    std::vector<QPDFObjectHandle> parms = as_list(dict.getKey("/DecodeParms"));
    // Parameters are kept pairwise only when there is exactly one per filter; otherwise all are
    // dropped so that none is applied to the wrong filter.
    if (parms.size() == filters.size()) {
      QPDFObjectHandle kept = QPDFObjectHandle::newArray();
      for (std::size_t i = 0; i + 1 < parms.size(); ++i) kept.appendItem(parms[i]);
      dict.replaceKey("/DecodeParms", kept);
    } else {
      dict.removeKey("/DecodeParms");
    }
    std::string data;
    const DecodeOutcome outcome =
        decode_stream(copy, data, static_cast<std::size_t>(cap), nullptr, qpdf_dl_specialized);
    // Anything short of a complete decode falls back to the raw bytes.
    if (outcome == DecodeOutcome::Complete) return data;
  }
  return raw_bytes(stream, cap);
}

// Defaults are K 0, 1728 columns and the image height as rows. Only the last /DecodeParms entry is
// read, since it pairs with the fax filter, and only when it is a dictionary; a flag counts as set
// only for boolean true.
FaxParams fax_params(QPDFObjectHandle dict, int64_t height) {
  FaxParams p;
  p.rows = height;
  std::vector<QPDFObjectHandle> parms = as_list(dict.getKey("/DecodeParms"));
  if (parms.empty() || !parms.back().isDictionary()) return p;
  QPDFObjectHandle d = parms.back();
  p.k = dict_int(d, "/K").value_or(0);
  p.columns = dict_int(d, "/Columns").value_or(1728);
  p.rows = dict_int(d, "/Rows").value_or(height);
  const auto flag = [&](const char* key) {
    QPDFObjectHandle v = d.getKey(key);
    return v.isBool() && v.getBoolValue();
  };
  p.black_is_1 = flag("/BlackIs1");
  p.end_of_line = flag("/EndOfLine");
  p.byte_align = flag("/EncodedByteAlign");
  return p;
}

Result<RgbImage> decode_image(const Candidate& c, const ScanLimits& limits) {
  QPDFObjectHandle stream = c.object;
  QPDFObjectHandle dict = stream.getDict();
  const std::vector<QPDFObjectHandle> filters = as_list(dict.getKey("/Filter"));
  const std::string filter = last_filter(filters);
  // raster_size_ok runs first, so the × 3 only sees sizes already held under 512 MiB. The caller's
  // per-page limit must hold too; 10000 × 10000 gives 300,000,000 bytes, which is under the
  // default 536,870,912.
  const auto fits = [&](int64_t w, int64_t h) {
    return raster_size_ok(w, h) && raster_area(w, h) * 3 <= limits.raster_bytes;
  };

  if (filter == "/DCTDecode") {
    const std::string jpeg = jpeg_bytes(stream, filters, limits.raster_bytes);
    int64_t w = 0, h = 0;
    // The size comes from the JPEG's own frame header, not from /Width and /Height; with no header
    // found, decode_scan_jpeg decides.
    if (jpeg_frame_size(jpeg, w, h) && !fits(w, h)) return image_size_error(w, h);
    return decode_scan_jpeg(jpeg);
  }
  if (filter == "/CCITTFaxDecode") {
    const FaxParams params = fax_params(dict, c.height);
    // The size is checked before any row is decoded; with neither /Rows nor /Height present, rows
    // is 0 and the size error is returned.
    if (!fits(params.columns, params.rows)) return image_size_error(params.columns, params.rows);
    auto rows = decode_fax_rows(raw_bytes(stream, UINT64_MAX), params);
    if (!rows.ok()) return std::move(rows).error();
    // The image height is the count of rows actually decoded, which can be below params.rows when
    // decoding stopped at a fault.
    const std::size_t height = rows->size();
    return fax_rows_to_rgb(static_cast<std::size_t>(params.columns), height, *rows,
                           params.black_is_1);
  }
  if (filter == "/JBIG2Decode") return jbig2_error();
  if (filter == "/JPXDecode") return jpx_error();

  // Raw samples default to 8 bits, and only 1 and 8 are accepted.
  const int64_t bits = dict_int(dict, "/BitsPerComponent").value_or(8);
  if (bits != 1 && bits != 8) return pixel_format_error(bits);
  if (!fits(c.width, c.height)) return image_size_error(c.width, c.height);
  const int components = components_of(dict.getKey("/ColorSpace"));
  // needed caps the decoded output. On Failed, the raw bytes up to the same length are tried
  // instead.
  const uint64_t needed = raw_samples_needed(c.width, c.height, bits, components);
  std::string data;
  const DecodeOutcome outcome =
      decode_stream(stream, data, static_cast<std::size_t>(needed), nullptr, qpdf_dl_specialized);
  if (outcome == DecodeOutcome::Failed) data = raw_bytes(stream, needed);
  return raw_samples_to_rgb(data, c.width, c.height, bits, components);
}

// Quarter turns clockwise from /Rotate: the page's own entry, else the
// nearest ancestor's.
int rotation_of(QPDFObjectHandle page) {
  QPDFObjectHandle node = page;
  for (int depth = 0; depth < kMaxPageTreeDepth && node.isDictionary(); ++depth) {
    if (node.hasKey("/Rotate")) {
      QPDFObjectHandle r = node.getKey("/Rotate");
      // A /Rotate that is not an integer ends the search with 0 rather than looking further up the
      // tree.
      if (!r.isInteger()) return 0;
      // Folds negative angles into 0–359: -90 gives ((-90 % 360) + 360) % 360 = 270, which is 3
      // quarters. An angle that is not a multiple of 90 gives 0.
      const long long degrees = ((r.getIntValue() % 360) + 360) % 360;
      return degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
    }
    node = node.getKey("/Parent");
  }
  return 0;
}

}  // namespace

Result<std::vector<RgbImage>> extract_scanned_pages(std::string_view bytes) {
  // The default limits are 512 MiB per page image and 4 GiB for the whole document.
  return extract_scanned_pages(bytes, ScanLimits{});
}

Result<std::vector<RgbImage>> extract_scanned_pages(std::string_view bytes,
                                                    const ScanLimits& limits) {
  std::unique_ptr<QPDF> pdf;
  std::vector<QPDFPageObjectHelper> pages;
  try {
    pdf = load_qpdf(bytes);
  } catch (const std::exception&) {
    return pdf_structure_error();
  }
  if (auto tree = check_page_tree(*pdf); !tree) return std::move(tree).error();
  try {
    pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  } catch (const std::exception&) {
    return pdf_structure_error();
  }
  if (auto counted = check_page_count(pages.size()); !counted) return std::move(counted).error();
  std::vector<RgbImage> images;
  std::optional<Error> failure;
  uint64_t total = 0;
  for (QPDFPageObjectHelper& page : pages) {
    // An interruption is checked before every page and ends the whole call with its error.
    if (auto stop = job_interrupted()) return std::move(*stop);
    std::optional<Candidate> chosen = pick_image(page);
    if (!chosen) continue;
    // Preset so that a non-stream image object yields this error without any decoding.
    Result<RgbImage> image = image_read_error("图片对象不是数据流");
    try {
      if (chosen->object.isStream()) image = decode_image(*chosen, limits);
    } catch (const std::exception& e) {
      image = image_read_error(e.what());
    }
    if (!image.ok()) {
      // Only the most recent page failure is kept.
      failure = std::move(image).error();
      continue;
    }
    // Counts the pixel bytes of accepted images before they are turned.
    total += image->pixels.size();
    if (auto charged = charge_job_memory(image->pixels.size()); !charged)
      return std::move(charged).error();
    if (total > limits.total_bytes) {
      // Refused as a whole: dropping pages would lose text without a word.
      return image_read_error("扫描页的图片合计超过 " + std::to_string(limits.total_bytes >> 20) +
                              " MiB");
    }
    int quarters = 0;
    try {
      quarters = rotation_of(page.getObjectHandle());
    } catch (const std::exception&) {
    }
    images.push_back(quarters ? turn_quarters(*image, quarters) : std::move(*image));
  }
  // Any decoded page wins over failures; with neither, the no-scan-image error is returned.
  if (!images.empty()) return images;
  if (failure) return *std::move(failure);
  return no_scan_image_error();
}

}  // namespace ostrel
