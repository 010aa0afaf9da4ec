// The acceptance sequence every recipe's rows end with: address test, exclusion test, then the
// duplicate test and insertion in one step of the item sink.
#pragma once

#include <string>

#include "parse/page.h"

namespace Parse {

// True while the row loop may go on; false once the page reached its item cap.
[[nodiscard]] bool AcceptItem(Page& page, const std::string& item);
// For recipes that build the item with JoinIpPort: no colon test.
[[nodiscard]] bool AcceptJoinedItem(Page& page, const std::string& item);
// The looser test: item must contain mark ("." or ":") and be all digits once dots and colons
// are deleted; no length limit, no count of dots.
[[nodiscard]] bool AcceptItemLoose(Page& page, const std::string& item, char mark);
// Site 55's reserve list: the candidate goes to the reserve list, not the address tree.
void AcceptReserve(Page& page, const std::string& item);

}  // namespace Parse
