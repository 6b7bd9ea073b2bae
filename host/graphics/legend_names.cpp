// Legend names of the device plots: LEGEND1 to LEGEND99 stand for the
// legend definitions of those numbers; this host has no other named legends.
#include <cctype>
#include <string_view>

#include "abi/gfx.h"
#include "host/core/vectors.h"

namespace host::graphics {
namespace {

int32_t resolve_legend_name(const char* name8) {
  if (name8 == nullptr) return -1;
  std::string_view n(name8, 8);
  while (!n.empty() && (n.back() == ' ' || n.back() == '\0')) n.remove_suffix(1);
  constexpr std::string_view kPrefix = "LEGEND";
  if (n.size() <= kPrefix.size() || n.size() > kPrefix.size() + 2) return -1;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(n[i])) != kPrefix[i]) return -1;
  int32_t number = 0;
  for (char ch : n.substr(kPrefix.size())) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
    number = number * 10 + (ch - '0');
  }
  return number >= 1 ? number : -1;
}

}  // namespace

HOST_ROUTINE(hostabi::HV_GFX, hostabi::GFX_RESOLVE_LEGEND_NAME, hostabi::fn_gfx_resolve_legend_name,
             resolve_legend_name);

}  // namespace host::graphics
