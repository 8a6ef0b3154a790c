/*
 * Ends the process through _exit, which skips atexit handlers as well.
 */
#include "host/common/process_end.h"

#include <unistd.h>

namespace host {

void EndProcessNow(int status) {
  _exit(status);
}

}  // namespace host
