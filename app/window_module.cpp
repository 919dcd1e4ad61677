// The window module: everything of tavi-preview that needs the widget toolkit (the window, offscreen
// snapshots, PDF pages, the styled-text listing), loaded by the launcher only for those modes.
#include "launch_request.h"
#include "pdf_mode.h"
#include "preview_modes.h"
#include "quiet_messages.h"
#include "view/snapshot.h"

static_assert(tavi::app::largestSnapshotSide == tavi::app::maximumSnapshotSide);

extern "C" __attribute__((visibility("default"))) int tavi_preview_window_main(
    const tavi::app::LaunchRequest* request) {
    using tavi::app::Mode;
    const tavi::app::LaunchRequest& r = *request;
    tavi::app::quiet_environment_messages();
    switch (r.mode) {
        case Mode::styled:
            return tavi::app::print_styled(r.file, r.dark.value_or(false));
        case Mode::snapshot:
            return tavi::app::write_snapshot(r.argc, r.argv, r.file, r.output, r.width, r.height, r.dark);
        case Mode::pdf:
            return tavi::app::write_pdf(r.argc, r.argv, r.file, r.output, r.dark.value_or(false));
        case Mode::tokens:
        case Mode::window:
            break;
    }
    return tavi::app::open_window(r.argc, r.argv, r.file, r.dark);
}
