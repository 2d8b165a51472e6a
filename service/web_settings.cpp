// The house switch of the settings area that other areas ask too: whether closing real positions and the Emergency
// Stop need the user's password again. The dispatcher asks it for "estop", the trading area for its closes.
#include "service/web_views.h"
#include "src/session/config_store.h"

namespace web::views {

bool password_for_closes() { return core::stored_int("/Web/password_for_closes", 1) != 0; }

}  // namespace web::views
