#pragma once
// What the commands that rewrite a whole dictionary share: how they say
// what they did.

#include "app/unitCliCommon.h"
#include "replace/unitRewrite.h"

#include <iosfwd>
#include <string>

namespace pelmora {

// Prints what a rewrite said and did; `done` is its summary line. With
// --json, one document of the same facts, `fields` (", \"key\": value"
// pairs) among them; warnings go to stderr either way.
int ReportRewrite(const TDictArgs& args, bool dryRun, const TRewriteResult& result, const std::string& done,
                  std::ostream& out, std::ostream& err, const std::string& fields = {});

// A name from a file in quotes, as printed.
std::string Quoted(const std::string& raw);

TRewriteOptions RewriteOptions(const TWriteArgs& args);

} // namespace pelmora
