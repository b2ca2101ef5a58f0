#pragma once
// The two URI schemes of the web view: app:// serves the embedded page (the
// page's own origin, app://localhost) and pmt:// serves map tiles, each request
// on a thread of its own.

#include <QWebEngineUrlSchemeHandler>

#include "lib/command_table.hpp"

namespace shell {

// Must run before the QApplication is made.
void register_schemes();

// The page's files from the Qt resource system, by exact path, never from disk.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

class PmtSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    // `injected` must outlive every tile thread: it lives until the process ends.
    PmtSchemeHandler(const lib::Injected& injected, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    const lib::Injected& injected_;
};

}  // namespace shell
