// Build-time packer: reads the grammar collection's index and files and the two themes, turns each
// grammar into its packed form and each theme into its flat form, and writes one binary blob, read
// in place at run time, plus a C++ table that describes it.
//   highlight_pack NODE_MODULES LIGHT_THEME OUT.cpp OUT.bin
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_json.h"
#include "theme.h"

namespace {

struct Entry {
    std::string name;
    std::string scope;
    std::vector<std::string> aliases;
    std::vector<std::string> file_types;
    std::vector<std::string> inject_to;
    std::size_t offset = 0;
    std::size_t size = 0;
};

bool read_file(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::string unquote(std::string_view v) {
    // 'text', as the generated index writes every string; no escapes occur in the fields we read.
    while (!v.empty() && (v.back() == ',' || v.back() == ' ')) {
        v.remove_suffix(1);
    }
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"')) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// The index is a JavaScript module written by a generator, one field per line; only the fields
// the lookup needs are read: name, scopeName, aliases and injectTo.
std::vector<Entry> read_index(const std::string& text) {
    std::vector<Entry> entries;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string>* list = nullptr;
    while (std::getline(in, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            continue;
        }
        const std::string_view body = std::string_view(line).substr(indent);
        if (indent == 2 && body == "{") {
            entries.emplace_back();
            list = nullptr;
            continue;
        }
        if (entries.empty()) {
            continue;
        }
        Entry& e = entries.back();
        if (indent == 4) {
            list = nullptr;
            if (body.starts_with("name: ")) {
                e.name = unquote(body.substr(6));
            } else if (body.starts_with("scopeName: ")) {
                e.scope = unquote(body.substr(11));
            } else if (body == "aliases: [") {
                list = &e.aliases;
            } else if (body == "injectTo: [") {
                list = &e.inject_to;
            }
        } else if (indent == 6 && list != nullptr && (body.front() == '\'' || body.front() == '"')) {
            list->push_back(unquote(body));
        }
    }
    return entries;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) {
            out += ' ';
        }
        out += item;
    }
    return cpp_string(out);
}

// Minified JSON parses faster.
bool minify(const std::string& json, std::string& out, std::vector<std::string>* file_types) {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    simdjson::padded_string padded(json);
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
        return false;
    }
    out = simdjson::minify(doc);
    if (file_types != nullptr) {
        simdjson::dom::array types;
        if (doc["fileTypes"].get_array().get(types) == simdjson::SUCCESS) {
            for (auto t : types) {
                std::string_view s;
                if (t.get_string().get(s) == simdjson::SUCCESS && s.find(' ') == std::string_view::npos) {
                    file_types->emplace_back(s);
                }
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: highlight_pack NODE_MODULES LIGHT_THEME OUT.cpp OUT.bin\n";
        return 2;
    }
    const std::filesystem::path modules = argv[1];
    std::string index_text;
    if (!read_file(modules / "tm-grammars" / "index.js", index_text)) {
        std::cerr << "highlight_pack: cannot read the grammar index; run scripts/setup\n";
        return 1;
    }
    std::vector<Entry> entries = read_index(index_text);
    if (entries.size() < 100) {
        std::cerr << "highlight_pack: the grammar index lists only " << entries.size() << " grammars\n";
        return 1;
    }
    std::string blob;
    for (Entry& e : entries) {
        std::string json;
        std::string minified;
        if (e.name.empty() || e.scope.empty() ||
            !read_file(modules / "tm-grammars" / "grammars" / (e.name + ".json"), json) ||
            !minify(json, minified, &e.file_types)) {
            std::cerr << "highlight_pack: cannot read grammar '" << e.name << "'\n";
            return 1;
        }
        auto form = highlight::pack_grammar(minified);
        if (!form) {
            std::cerr << "highlight_pack: grammar '" << e.name << "': " << form.error() << "\n";
            return 1;
        }
        blob.resize((blob.size() + 3) / 4 * 4);  // read in place as 32-bit numbers
        e.offset = blob.size();
        e.size = form->size();
        blob += *form;
    }
    struct ThemeEntry {
        std::string name;
        std::filesystem::path path;
        std::size_t offset = 0, size = 0;
    };
    std::vector<ThemeEntry> themes{{"InspiredGitHub", argv[2]},
                                   {"Dracula", modules / "tm-themes" / "themes" / "dracula.json"}};
    for (ThemeEntry& t : themes) {
        std::string json;
        if (!read_file(t.path, json)) {
            std::cerr << "highlight_pack: cannot read theme " << t.path << "\n";
            return 1;
        }
        auto theme = highlight::Theme::parse(json);
        if (!theme) {
            std::cerr << "highlight_pack: theme " << t.path << ": " << theme.error() << "\n";
            return 1;
        }
        blob.resize((blob.size() + 3) / 4 * 4);
        t.offset = blob.size();
        t.size = theme->packed().size();
        blob += theme->packed();
    }

    const std::filesystem::path bin_path = std::filesystem::absolute(argv[4]);
    {
        std::ofstream bin(bin_path, std::ios::binary);
        bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
        if (!bin) {
            std::cerr << "highlight_pack: cannot write " << bin_path << "\n";
            return 1;
        }
    }
    std::ofstream cpp(argv[3]);
    cpp << "// Generated by highlight_pack from the grammar collection and the themes. Do not edit.\n"
        << "#include \"collection_data.h\"\n\n"
        << "asm(\".section .rodata\\n\"\n"
        << "    \".balign 16\\n\"\n"
        << "    \".hidden tavi_highlight_blob\\n\"\n"
        << "    \".type tavi_highlight_blob, @object\\n\"\n"
        << "    \"tavi_highlight_blob:\\n\"\n"
        << "    \".incbin \\\"" << bin_path.string() << "\\\"\\n\"\n"
        << "    \".size tavi_highlight_blob, " << blob.size() << "\\n\"\n"
        << "    \".previous\\n\");\n"
        << "extern \"C\" const unsigned char tavi_highlight_blob[];\n\n"
        << "namespace highlight::data {\n\n"
        << "const unsigned char* blob() { return tavi_highlight_blob; }\n"
        << "std::size_t blob_size() { return " << blob.size() << "; }\n\n"
        << "const PackedGrammar kGrammars[] = {\n";
    for (const Entry& e : entries) {
        cpp << "    {" << cpp_string(e.name) << ", " << cpp_string(e.scope) << ", " << joined(e.aliases)
            << ", " << joined(e.file_types) << ", " << joined(e.inject_to) << ", " << e.offset << ", "
            << e.size << "},\n";
    }
    cpp << "};\nconst std::size_t kGrammarCount = " << entries.size() << ";\n\n";
    cpp << "const PackedTheme kThemes[] = {\n";
    for (const ThemeEntry& t : themes) {
        cpp << "    {" << cpp_string(t.name) << ", " << t.offset << ", " << t.size << "},\n";
    }
    cpp << "};\nconst std::size_t kThemeCount = " << themes.size()
        << ";\n\n}  // namespace highlight::data\n";
    if (!cpp) {
        std::cerr << "highlight_pack: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
