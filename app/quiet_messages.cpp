/*
 * Filters the toolkit's log output. quiet_environment_messages installs filter and keeps the
 * handler it replaces in previous. filter drops warning, info and debug messages that begin with
 * one of two fixed notes, and passes every other message to previous when there is one. Critical
 * and fatal messages are never dropped.
 */
#include "quiet_messages.h"

#include <array>

#include <QString>
#include <QtGlobal>

namespace tavi::app {
namespace {

QtMessageHandler previous = nullptr;

bool isEnvironmentNote(QtMsgType type, const QString& message) {
    if (type != QtWarningMsg && type != QtInfoMsg && type != QtDebugMsg) {
        return false;
    }
    static const std::array<QLatin1StringView, 2> notes = {
        QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set"),
        QLatin1StringView("This plugin does not support propagateSizeHints"),
    };
    for (const auto& note : notes) {
        if (message.startsWith(note)) {
            return true;
        }
    }
    return false;
}

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isEnvironmentNote(type, message)) {
        return;
    }
    if (previous != nullptr) {
        previous(type, context, message);
    }
}

}  // namespace

void quiet_environment_messages() {
    previous = qInstallMessageHandler(&filter);
}

}  // namespace tavi::app
