/* Converts a Markdown file with the Tavi preview library and prints the kind of every token, one a line.
 *
 *   cc tavi_tokens.c $(pkg-config --cflags --libs tavi-quick-look) -o tavi-tokens
 *   ./tavi-tokens README.md
 *
 * Exit status: 0 when the library returned tokens, 1 when it returned an error (printed), 2 when the
 * file cannot be read.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tavi_quick_look.h>

/* The whole file, or NULL. */
static unsigned char* read_file(const char* path, size_t* length) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        return NULL;
    }
    unsigned char* bytes = NULL;
    size_t size = 0;
    size_t capacity = 0;
    for (;;) {
        if (size == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            unsigned char* grown = realloc(bytes, capacity);
            if (grown == NULL) {
                free(bytes);
                fclose(file);
                return NULL;
            }
            bytes = grown;
        }
        const size_t got = fread(bytes + size, 1, capacity - size, file);
        size += got;
        if (got == 0) {
            break;
        }
    }
    const int failed = ferror(file);
    fclose(file);
    if (failed) {
        free(bytes);
        return NULL;
    }
    *length = size;
    return bytes;
}

/* Prints the JSON string value that starts at `text` (just after its opening quote) up to its end;
 * escaped characters are printed as the character after the backslash. */
static void print_string(FILE* out, const char* text) {
    for (const char* c = text; *c != '\0' && *c != '"'; ++c) {
        if (*c == '\\' && c[1] != '\0') {
            ++c;
        }
        fputc(*c, out);
    }
    fputc('\n', out);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    size_t length = 0;
    unsigned char* bytes = read_file(argv[1], &length);
    if (bytes == NULL) {
        perror(argv[1]);
        return 2;
    }
    const char* payload = tavi_preview_create(bytes, length, false, NULL, NULL);
    free(bytes);

    /* {"error":"message"} or {"events":[{"kind":"...", ...}, ...]}. Inside JSON strings quotes are
     * escaped, so "kind":" is found only where a token's kind begins. */
    int status = 0;
    static const char error_key[] = "{\"error\":\"";
    static const char kind_key[] = "\"kind\":\"";
    if (strncmp(payload, error_key, sizeof error_key - 1) == 0) {
        fputs("error: ", stderr);
        print_string(stderr, payload + sizeof error_key - 1);
        status = 1;
    } else {
        for (const char* at = strstr(payload, kind_key); at != NULL; at = strstr(at + 1, kind_key)) {
            print_string(stdout, at + sizeof kind_key - 1);
        }
    }
    tavi_preview_free(payload);
    return status;
}
