#pragma once

// What a lock guards, written where clang's thread-safety analysis reads it: a member declared
// GUARDED_BY(_mutex) may be touched only while _mutex is held, a function declared
// REQUIRES(_mutex) only by a caller that holds it. The CTest test `thread-safety` compiles the
// libraries with clang -Wthread-safety -Werror; g++ has no such analysis and sees nothing.
//
// These are macros because an attribute cannot be passed through a function or a constant.

#if defined(__clang__)
#define TORVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TORVO_THREAD_ANNOTATION(x)
#endif

// A class that is a lock.
#define CAPABILITY(name) TORVO_THREAD_ANNOTATION(capability(name))
// A class that holds a lock for its scope.
#define SCOPED_CAPABILITY TORVO_THREAD_ANNOTATION(scoped_lockable)
// A member touched only with the lock held.
#define GUARDED_BY(lock) TORVO_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target is touched only with the lock held.
#define PT_GUARDED_BY(lock) TORVO_THREAD_ANNOTATION(pt_guarded_by(lock))
// A function called only with the locks held.
#define REQUIRES(...) TORVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks and returns holding them.
#define ACQUIRE(...) TORVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that takes the locks when it returns true.
#define TRY_ACQUIRE(...) TORVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that gives back the locks its caller holds.
#define RELEASE(...) TORVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function called only without the locks held (it takes them itself).
#define EXCLUDES(...) TORVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The lock order: a lock declared ACQUIRED_AFTER(other) is taken only while other is held or not
// at all, never before it; ACQUIRED_BEFORE says the same from the other side. The order is kept
// per declaration, so one line orders every object's lock, and it is followed through chains.
// The check needs -Wthread-safety-beta, which the `thread-safety` build passes.
#define ACQUIRED_BEFORE(...) TORVO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TORVO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A function that returns the lock it names, so that its callers' annotations can name it.
#define RETURN_CAPABILITY(x) TORVO_THREAD_ANNOTATION(lock_returned(x))
// Asserts to the analysis that the calling thread holds the lock (checked at run time, if at
// all, by the function itself).
#define ASSERT_CAPABILITY(x) TORVO_THREAD_ANNOTATION(assert_capability(x))
// A function whose locking the analysis cannot follow (a lock handed between functions, a
// callback's contract); say in a comment why it holds.
#define NO_THREAD_SAFETY_ANALYSIS TORVO_THREAD_ANNOTATION(no_thread_safety_analysis)
