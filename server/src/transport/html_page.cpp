#include "transport/html_page.h"

namespace ostrel {

// translate="no": the pages show originals, which a browser's translation
// would send to a translation service.
std::string html_page(std::string_view title, std::string_view style, std::string_view body) {
  std::string page =
      "<!doctype html>\n"
      "<html lang=\"zh-CN\" translate=\"no\" class=\"notranslate\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  page += title;
  page += "</title>\n<style>\n";
  page += style;
  page += "</style>\n</head>\n<body>\n";
  page += body;
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace ostrel
