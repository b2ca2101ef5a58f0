#include "shell/schemes.hpp"

#include <exception>
#include <thread>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/assets.hpp"
#include "shell/tiles.hpp"

namespace shell {

namespace {

void reply_bytes(QWebEngineUrlRequestJob* job, const QByteArray& content_type, QByteArray bytes) {
    auto* buffer = new QBuffer;
    buffer->setData(std::move(bytes));
    buffer->open(QIODevice::ReadOnly);
    // The job reads the device until it ends; the device goes with the job.
    QObject::connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
    job->reply(content_type, buffer);
}

// Hands a tile answer to the web view. Qt 6.4's request jobs carry no status
// line or headers of their own: a body goes out as 200 with its content type
// (and, the scheme being CORS-enabled, the allow-origin header Qt adds), and
// failures go out as the statuses Qt writes for its error codes.
void respond(QWebEngineUrlRequestJob* job, const TileResponse& response) {
    if (response.status == 200) {
        QByteArray content_type;
        for (const auto& [name, value] : response.headers)
            if (QByteArray::fromStdString(name).compare("content-type", Qt::CaseInsensitive) == 0)
                content_type = QByteArray::fromStdString(value);
        reply_bytes(job, content_type, QByteArray::fromStdString(response.body));
    } else if (response.status == 404) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    } else if (response.status == 400) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    } else {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
    }
}

// Tile threads hand their answers to the UI thread through this object; it is
// never deleted, so a thread that ends after the window closed finds it.
QObject* ui_relay() {
    static QObject* relay = new QObject;
    return relay;
}

}  // namespace

void register_schemes() {
    QWebEngineUrlScheme app("app");
    app.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    app.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(app);

    QWebEngineUrlScheme pmt("pmt");
    pmt.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    pmt.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(pmt);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("localhost") || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    // Exact paths only: a directory, "/" or a path with dot segments (which
    // could reach resources outside the page's) is no asset.
    QFile file(QStringLiteral(":/web") + path);
    if (!path.startsWith('/') || path.endsWith('/') || QDir::cleanPath(path) != path ||
        !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const std::string p = path.toStdString();
    reply_bytes(job, QByteArray::fromStdString(std::string(mime_type_for(p))), file.readAll());
}

PmtSchemeHandler::PmtSchemeHandler(const lib::Injected& injected, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), injected_(injected) {
    ui_relay();  // made on the UI thread
}

void PmtSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    TileRequest request;
    request.method = job->requestMethod().toStdString();
    const QUrl url = job->requestUrl();
    request.uri = url.toString(QUrl::FullyEncoded).toStdString();
    const auto headers = job->requestHeaders();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.headers.emplace_back(it.key().toStdString(), it.value().toStdString());

    // A job cancelled by the page is deleted by the web view; the guard turns
    // the late answer into nothing.
    QPointer<QWebEngineUrlRequestJob> guard(job);
    const lib::Injected* injected = &injected_;
    try {
        std::thread([injected, request = std::move(request), guard]() mutable {
            TileResponse response = serve_tile_request(*injected, request);
            QMetaObject::invokeMethod(
                ui_relay(),
                [guard = std::move(guard), response = std::move(response)] {
                    if (guard)
                        respond(guard, response);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::exception&) {
        // No thread could be started: this one request fails, nothing else.
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
    }
}

}  // namespace shell
