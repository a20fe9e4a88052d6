// Files whose loss would go unnoticed unless closing them is checked.
#pragma once

#include <cstdio>

namespace tamarisk {

// Closes `f` and tells whether everything written to it reached the file:
// false when the stream had an error earlier or when the close failed (a
// full disk often shows only at the final flush). errno tells the cause.
bool CloseChecked(FILE *f);

}  // namespace tamarisk
