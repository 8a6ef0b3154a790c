#pragma once

#include "console/main_state.h"
#include "services/runtime.h"

// The viewer and its page loaders as the written algorithm has them, word for word: every
// page reads the transcript from its first line and prints every line up to the page's last.
// The viewer of the program must show what these show.
namespace literal_viewer {

int LoadFirstPage(services::Runtime& rt);
int LoadLastPage(services::Runtime& rt);
console::MainState RunViewer(services::Runtime& rt);

}  // namespace literal_viewer
