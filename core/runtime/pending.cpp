// Stand-ins for machine parts that are not built yet. Each component removes
// its entries here when it lands; see core/runtime/links.h. None is left.
#include "core/runtime/links.h"
