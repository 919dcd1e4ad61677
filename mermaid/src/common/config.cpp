#include <simdjson.h>

#include "config_internal.h"
#include "util.h"

namespace mermaid {

namespace {

// Turns a JavaScript object literal into JSON: single-quoted strings and bare keys become double-quoted.
std::string relax_to_json(std::string_view in) {
    std::string out;
    out.reserve(in.size() + 16);
    for (std::size_t i = 0; i < in.size();) {
        char c = in[i];
        if (c == '"' || c == '\'') {
            char quote = c;
            out += '"';
            ++i;
            while (i < in.size() && in[i] != quote) {
                if (in[i] == '\\' && i + 1 < in.size()) {
                    out += in[i];
                    out += in[i + 1];
                    i += 2;
                    continue;
                }
                if (in[i] == '"')
                    out += '\\';
                out += in[i++];
            }
            out += '"';
            ++i;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            std::size_t j = i;
            while (j < in.size() && is_ident_char(in[j]))
                ++j;
            std::string_view word = in.substr(i, j - i);
            if (word == "true" || word == "false" || word == "null") {
                out += word;
            } else {
                out += '"';
                out += word;
                out += '"';
            }
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

std::expected<void, std::string> apply_config_json(Config& config, std::string_view json, bool lenient) {
    std::string text = lenient ? relax_to_json(json) : std::string(json);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto err = parser.parse(text).get(root))
        return std::unexpected(std::string("invalid JSON: ") + simdjson::error_message(err));
    simdjson::dom::object obj;
    if (root.get(obj))
        return std::unexpected(std::string("configuration is not a JSON object"));
    for (auto field : obj) {
        std::string_view key = field.key;
        if (key == "theme") {
            std::string_view v;
            if (field.value.get(v))
                return std::unexpected(std::string("\"theme\" must be a string"));
            config.theme = std::string(v);
        } else if (key == "darkMode") {
            bool v = false;
            if (field.value.get(v))
                return std::unexpected(std::string("\"darkMode\" must be a boolean"));
            config.dark_mode = v;
        } else if (key == "fontFamily") {
            std::string_view v;
            if (field.value.get(v))
                return std::unexpected(std::string("\"fontFamily\" must be a string"));
            config.font_family = std::string(v);
        } else if (key == "themeVariables") {
            simdjson::dom::object vars;
            if (field.value.get(vars))
                return std::unexpected(std::string("\"themeVariables\" must be an object"));
            for (auto var : vars) {
                std::string_view v;
                if (var.value.get(v)) {
                    // darkMode may be given among the variables too.
                    bool b = false;
                    if (var.key == "darkMode" && !var.value.get(b))
                        config.dark_mode = b;
                    continue;  // numbers such as fontSize are not colours: ignored
                }
                std::string name(var.key);
                bool replaced = false;
                for (auto& [k, val] : config.theme_variables)
                    if (k == name)
                        val = std::string(v), replaced = true;
                if (!replaced)
                    config.theme_variables.emplace_back(name, std::string(v));
            }
        }
    }
    return {};
}

std::expected<Config, std::string> parse_config(std::string_view json) {
    Config config;
    if (auto r = apply_config_json(config, json, false); !r)
        return std::unexpected(r.error());
    return config;
}

}  // namespace mermaid
