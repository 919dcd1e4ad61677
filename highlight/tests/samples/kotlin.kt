package demo

import kotlinx.coroutines.*

data class User(val id: Int, var name: String? = null)

sealed interface Event
object Start : Event

/** Doc comment */
suspend fun fetch(users: List<User>): Map<Int, String> = coroutineScope {
    val result = mutableMapOf<Int, String>()
    for ((index, user) in users.withIndex()) {
        result[user.id] = user.name ?: "anon-$index"
    }
    when (users.size) {
        0 -> println("none")
        in 1..9 -> println("few: ${users.size}")
        else -> throw IllegalStateException("too many")
    }
    result
}

fun main() = runBlocking { println(fetch(listOf(User(1, "a"))).size * 2L) }
