-- Create a table
CREATE TABLE IF NOT EXISTS users (
    id SERIAL PRIMARY KEY,
    name VARCHAR(100) NOT NULL,
    email TEXT UNIQUE,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
/* block comment */
INSERT INTO users (name, email) VALUES ('Alice', 'a@example.com'), ('Bob', NULL);
SELECT u.name, COUNT(o.id) AS orders
FROM users u
LEFT JOIN orders o ON o.user_id = u.id
WHERE u.created_at > '2024-01-01' AND o.total >= 10.5
GROUP BY u.name
HAVING COUNT(o.id) > 2
ORDER BY orders DESC
LIMIT 10;
UPDATE users SET name = UPPER(name) WHERE id IN (SELECT id FROM banned);
