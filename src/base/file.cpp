#include "base/file.h"

#include <cerrno>

namespace tamarisk {

bool CloseChecked(FILE *f) {
  bool ok = ferror(f) == 0;
  // ferror does not say why; EIO is the honest guess when close succeeds.
  int saved = ok ? 0 : (errno != 0 ? errno : EIO);
  if (fclose(f) != 0) return false;
  if (!ok) errno = saved;
  return ok;
}

}  // namespace tamarisk
