#include "frontends/web/loaded_page.h"

#include <stdexcept>
#include <string>

#if FLUVERT_WEB_MODULE
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#else
extern "C" fluvert::web::Page* fluvert_serve_web_page(fluvert::Core& c,
                                                      const fluvert::web::PageOptions& options,
                                                      const fluvert::Journal& journal,
                                                      std::string& error);
#endif

namespace fluvert::web {

namespace {

#if FLUVERT_WEB_MODULE
// What is missing when the module is there and does not load: most often
// the Qt libraries it links.
constexpr const char* kInstall =
    ": install the Debian packages libqt6network6 and libqt6websockets6 (and fluvert again, "
    "whose fluvert-web.so it is)";

// The module's entry; the module stays loaded to the end of the program
// (the page's code and Qt's objects of it live as long as the program).
ServePage load(const QStringList& candidates) {
  for (const QString& path : candidates) {
    if (!QFileInfo::exists(path)) continue;
    QLibrary library(path);
    // Every symbol now: a module that does not fit the program fails here,
    // with the name it lacks, and not at the page's first call.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load())
      throw std::runtime_error("--web: the web page cannot be loaded (" +
                               library.errorString().toStdString() + ")" + kInstall);
    const auto serve = reinterpret_cast<ServePage>(library.resolve(kServePage));
    if (!serve)
      throw std::runtime_error("--web: the web page cannot be loaded (" + path.toStdString() +
                               ": no " + kServePage + ")" + kInstall);
    return serve;
  }
  throw std::runtime_error("--web: the web page cannot be loaded (fluvert-web.so not found: " +
                           candidates.join(QStringLiteral(", ")).toStdString() +
                           "): install the package fluvert again");
}
#endif

}  // namespace

QStringList page_module_candidates() {
#if FLUVERT_WEB_MODULE
  const QString bin = QCoreApplication::applicationDirPath();
  return {bin + QStringLiteral("/" FLUVERT_WEB_MODULE_FROM_BIN),
          bin + QStringLiteral("/fluvert-web.so")};
#else
  return {};
#endif
}

std::unique_ptr<Page> serve_loaded_page([[maybe_unused]] const QStringList& candidates, Core& c,
                                        const PageOptions& options, const Journal& journal) {
#if FLUVERT_WEB_MODULE
  const ServePage serve = load(candidates);
#else
  const ServePage serve = fluvert_serve_web_page;
#endif
  std::string error;
  std::unique_ptr<Page> page(serve(c, options, journal, error));
  if (!page) throw std::runtime_error(error);
  return page;
}

}  // namespace fluvert::web
