// The web page, served from its module when --web asks for it (or from the
// program itself where the page is linked into it).
#pragma once

#include <QStringList>
#include <memory>

#include "frontends/web/page_module.h"

namespace fluvert::web {

// Where the program finds the page's module: installed, or beside the
// program in a build.
QStringList page_module_candidates();

// The page serving as options ask, from the first candidate that exists.
// Throws std::runtime_error with what failed, and what to install, when the
// module cannot be loaded or the page cannot be served.
std::unique_ptr<Page> serve_loaded_page(const QStringList& candidates, Core& c,
                                        const PageOptions& options, const Journal& journal);

}  // namespace fluvert::web
