// The correspondent dialog and its field editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

namespace skedola {

enum class FieldResult : std::uint8_t { Accept = 0, Up = 1, Down = 2, Cancel = 3, Cleared = 4 };

void editField(int x, int y, int maxLength, ShortString<12>& text, FieldResult& result);
void correspondentDialog();
void clearCorrespondent();
void showCorrespondentBox();
// HIS CALL (and its macro) from a call heard, as the dialog would take it
// typed; the report and the name stay.
void takeCorrespondentCall(std::string_view call);

}  // namespace skedola
