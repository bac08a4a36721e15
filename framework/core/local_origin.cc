#include "framework/core/local_origin.h"

#include "standards/url/url.h"

namespace tavrin::app {

bool is_local_origin_navigation(std::string_view uri) {
  static const std::string local = url::parse(kLocalOrigin)->origin();
  auto parsed = url::parse(uri);
  return parsed && parsed->origin() == local;
}

}  // namespace tavrin::app
