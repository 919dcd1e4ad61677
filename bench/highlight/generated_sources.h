// Large SQL and Markdown files for the highlighter benchmark, built from a fixed seed so that every
// run (and shiki's side) reads the same text.
#pragma once

#include <string>

namespace bench {

// About 6 000 lines: tables, inserts, queries with joins and common table expressions, comments.
std::string generated_sql();
// About 5 000 lines: headings, paragraphs with inline markup and links, nested lists, quotes,
// tables and fenced code in several languages.
std::string generated_markdown();

}  // namespace bench
