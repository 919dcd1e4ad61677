package com.example.demo;

import java.util.List;
import java.util.stream.Collectors;

/**
 * Javadoc for the class.
 * @author someone
 */
@SuppressWarnings("unchecked")
public final class Inventory<T extends Comparable<T>> implements Iterable<T> {
    private static final int LIMIT = 1_000;
    private final List<T> items = new ArrayList<>();

    @Override
    public Iterator<T> iterator() { return items.iterator(); }

    public String describe(int count, char sep) throws IOException {
        String joined = items.stream().map(Object::toString).collect(Collectors.joining(", "));
        var text = """
            text block %s
            """.formatted(joined);
        return count > LIMIT ? null : text + sep + 'x' + 3.0f;
    }
}
