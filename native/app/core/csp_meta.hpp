#pragma once

#include <string>
#include <string_view>

namespace veltra::app {

// The entry page with `policy` as a <meta http-equiv="Content-Security-Policy">
// element placed first in its head, so that it governs everything the page
// loads. A page without a head tag gets the element where the parser opens the
// head implicitly: after the html tag, else after the doctype, else first.
std::string inject_csp_meta(std::string_view html, std::string_view policy);

}  // namespace veltra::app
