/*
 * Turns the text replies of a rig link into a dial frequency and a mode, and a mode into a name to
 * show. Both parsers trim the reply and then judge all that is left, so trailing text makes a
 * reply refused rather than half read. They keep no state and can be called in any order.
 */
#include "platform/RigLink.h"

#include <charconv>
#include <cmath>

namespace skedola {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

bool parseRigFrequency(std::string_view reply, double& hz) {
  const std::string_view s = trimmed(reply);
  // The digit test keeps out signs and the words "inf" and "nan", which from_chars would take.
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Up to 1 THz: anything beyond is no dial.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value <= 0 || value > 1e12)
    return false;
  // hz is written only on success, so a refused reply leaves the caller's value alone.
  hz = value;
  return true;
}

RigMode parseRigMode(std::string_view reply) {
  const std::string_view s = trimmed(reply);
  if (s == "CW") return RigMode::Cw;
  if (s == "CWR") return RigMode::CwReverse;
  if (s == "USB" || s == "PKTUSB") return RigMode::Usb;
  if (s == "LSB" || s == "PKTLSB") return RigMode::Lsb;
  // Tested before the loop, since a bare "RPRT" is all capitals and would pass as Other.
  if (s.empty() || s.substr(0, 4) == "RPRT") return RigMode::Unknown;
  for (char c : s) {
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-') return RigMode::Unknown;
  }
  return RigMode::Other;
}

const char* rigModeName(RigMode mode) {
  switch (mode) {
    case RigMode::Cw: return "CW";
    case RigMode::CwReverse: return "CW-R";
    case RigMode::Usb: return "USB";
    case RigMode::Lsb: return "LSB";
    case RigMode::Other: return "other";
    case RigMode::Unknown: break;
  }
  return "unknown";
}

}  // namespace skedola
