// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "ui/Correspondent.h"

namespace skedola {

void editField(int, int, int, ShortString<12>&, FieldResult& result) { result = FieldResult::Cancel; }
void correspondentDialog() {}
void clearCorrespondent() {}
void showCorrespondentBox() {}

}  // namespace skedola
