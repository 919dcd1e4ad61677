/* The library seen from C, through its header and the shared library only. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavi_quick_look.h"

static int failures = 0;
static int checks = 0;

/* Each check compares the whole payload, prints at most 200 characters on a mismatch, and frees
   the payload even when it is NULL. */
static void expect_payload(const uint8_t* bytes, size_t length, tavi_preview_is_cancelled_fn cancel,
                           void* context, const char* expected, const char* what) {
    const char* payload = tavi_preview_create(bytes, length, false, cancel, context);
    ++checks;
    if (payload == NULL || strcmp(payload, expected) != 0) {
        ++failures;
        fprintf(stderr, "FAIL %s: got %.200s\n", what, payload ? payload : "(null)");
    }
    tavi_preview_free(payload);
}

static bool always(void* context) {
    (void)context;
    return true;
}

static bool on_second_call(void* context) {
    int* calls = (int*)context;
    return ++*calls >= 2;
}

/* Thread body: 100 conversions of "hi" with no callback, each checked against the same payload. */
static void* convert_many(void* arg) {
    (void)arg;
    for (int i = 0; i < 100; ++i) {
        expect_payload((const uint8_t*)"hi", 2, NULL, NULL,
                       "{\"events\":[{\"kind\":\"paragraph\"},{\"kind\":\"text\",\"text\":\"hi\"},"
                       "{\"kind\":\"paragraph_end\"}]}",
                       "thread");
    }
    return NULL;
}

int main(void) {
    static const char too_large[] = "{\"error\":\"Quick Look supports Markdown files up to 1 MiB.\"}";
    /* NULL with length 0 is treated as an empty document. NULL with a nonzero length gets the
       too-large message. */
    expect_payload(NULL, 0, NULL, NULL, "{\"events\":[]}", "null and 0");
    expect_payload((const uint8_t*)"", 0, NULL, NULL, "{\"events\":[]}", "empty");
    expect_payload(NULL, 5, NULL, NULL, too_large, "null with a length");

    /* The buffer holds 1,048,577 bytes, one over 1 MiB. Passing 1,048,576 of them converts, and
       passing all of them is refused, so exactly 1 MiB is allowed. */
    uint8_t* big = malloc(1048577);
    memset(big, 'a', 1048577);
    const char* payload = tavi_preview_create(big, 1048576, false, NULL, NULL);
    ++checks;
    /* The 31 bytes compared are exactly {"events":[{"kind":"paragraph"}; the rest of the large
       payload is not checked. */
    if (strncmp(payload, "{\"events\":[{\"kind\":\"paragraph\"}", 31) != 0) {
        ++failures;
        fprintf(stderr, "FAIL exactly 1 MiB: %.80s\n", payload);
    }
    tavi_preview_free(payload);
    expect_payload(big, 1048577, NULL, NULL, too_large, "1 MiB + 1");
    free(big);

    /* Cancellation is polled even for empty input. */
    expect_payload(NULL, 0, always, NULL, "{\"error\":\"Preview cancelled.\"}", "cancel at once");
    int calls = 0;
    /* "# A" is cancelled when the callback first returns true, and the check below confirms it was
       polled exactly twice. */
    expect_payload((const uint8_t*)"# A", 3, on_second_call, &calls, "{\"error\":\"Preview cancelled.\"}",
                   "cancel on the second call");
    ++checks;
    if (calls != 2) {
        ++failures;
        fprintf(stderr, "FAIL callback calls: %d\n", calls);
    }
    /* tavi_preview_free accepts NULL. */
    tavi_preview_free(NULL);

    /* Four threads convert at the same time to show that concurrent calls give the same payload. */
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i)
        pthread_create(&threads[i], NULL, convert_many, NULL);
    for (int i = 0; i < 4; ++i)
        pthread_join(threads[i], NULL);

    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
