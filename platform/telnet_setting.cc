/*
 * Converts a telnet agreement between its text form and two 256-entry tables, one per side.
 * Parsing and formatting use the same order and separators, so formatted text parses back to the
 * same tables, even when both lists are empty ("will: do:").
 */
#include "platform/telnet_setting.h"

namespace dankmire {
namespace {

// "0,24,31" (or nothing) into the options it names; false on anything else.
bool ParseOptions(std::string_view list, std::array<bool, 256>& on) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view number = list.substr(0, comma);
    // Three digits at most keep the value within 999, so the sum cannot overflow before the range
    // check.
    if (number.empty() || number.size() > 3) return false;
    int value = 0;
    for (const char c : number) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    on[static_cast<std::size_t>(value)] = true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    if (list.empty()) return false;  // a trailing comma
  }
  return true;
}

std::string OptionList(const std::array<bool, 256>& on) {
  std::string list;
  for (std::size_t option = 0; option < on.size(); ++option) {
    if (!on[option]) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(option);
  }
  return list;
}

}  // namespace

TelnetSetting ParseTelnetSetting(const char* value) {
  TelnetSetting setting;
  if (value == nullptr) return setting;
  const std::string_view text(value);
  if (text == kTelnetOff) {
    setting.kind = TelnetSetting::kOff;
    return setting;
  }
  constexpr std::string_view kWill = "will:";
  constexpr std::string_view kDo = " do:";
  const std::size_t split = text.find(kDo);
  // Set before the checks, so each early return below reports it; agreed may then be partly
  // filled.
  setting.kind = TelnetSetting::kBad;
  if (!text.starts_with(kWill) || split == std::string_view::npos) return setting;
  // The space starting " do:" cannot lie inside "will:", so the subtraction never wraps: "will:0
  // do:24" splits at 6, giving "0" and "24".
  if (!ParseOptions(text.substr(kWill.size(), split - kWill.size()), setting.agreed.ours) ||
      !ParseOptions(text.substr(split + kDo.size()), setting.agreed.theirs)) {
    return setting;
  }
  setting.kind = TelnetSetting::kAgreed;
  return setting;
}

std::string FormatTelnetSetting(const TelnetAgreement& agreed) {
  return "will:" + OptionList(agreed.ours) + " do:" + OptionList(agreed.theirs);
}

}  // namespace dankmire
