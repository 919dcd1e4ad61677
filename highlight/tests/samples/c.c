/*
 * A C sample for the colour comparison, touching an include, a macro, block and line comments, a
 * typedef, escaped strings, number literals and loops.
 */
#include <stdio.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))
/* A block comment
   over two lines */
typedef struct point { int x, y; } point_t;
static const char *names[] = {"one", "two\n", NULL};
int main(int argc, char **argv) {
    unsigned long total = 0x1Fu + 42 + 3.5e-2;
    for (int i = 0; i < argc; ++i) {
        total += MAX(i, 7); // line comment
        printf("%s %d\n", argv[i], i);
    }
    if (total > 100 && argv != NULL) return 1;
    return 0;
}
