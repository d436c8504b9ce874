// Stops of a library's threads when the process ends with the library still
// loaded (the host returned from main without freeing it).
//
// The C library destroys static objects at exit in the reverse order of
// their making, while the library's threads run on. A stop registered once
// would run after the static objects made since (a table a thread first
// reads after the stop was registered, say) were destroyed, and a thread
// still running would use them. So the stops are run by one exit handler
// registered anew after each static object of the library made once a stop
// is added: a shared library built with tavrin_wrap_static_destructors
// (every deliverable) passes each registration of a static destructor
// through the wrapper in ExitStops.cpp. The handler therefore runs before
// every static object of the library is destroyed, whatever the order they
// were made in. (A program that links the static libraries as they are gets
// the handler registered when a stop is added and renewed on request only.)
//
// Objects of the libraries this one loads or calls (a reader library, the
// network library) are made in theirs: where a thread uses those, the caller
// renews the handler (RenewExitStops) once they are made.
#pragma once

namespace common::threads {

// The stops of threads that can start the others' work run first: threads
// whose calls reach the host (a notification the host answers with any
// command) or the library's commands. The stops of the threads that do such
// work (a refresh, a chip session, a batch of networks) follow, when nothing
// of the library can start new work any more.
enum class ExitStopRank { Starter, Worker };

// Adds a routine the process's exit runs before any static object of this
// library is destroyed: each routine at most once, the starters first, and
// in each rank the latest added first. The routine stops and joins threads;
// it must cope with the library having been freed (it runs at an unload too,
// after the library's destructor function). Adding the same routine again
// keeps its place and rank.
void AddExitStop(void (*stop)(), ExitStopRank rank = ExitStopRank::Worker);

// Registers the handler anew, so that it runs before everything made so far,
// in this library and in the ones it loaded. Each call adds one entry to the
// C library's list of exit handlers: it is called where another library's
// objects were just made (a reader connected, a first network bound).
void RenewExitStops();

namespace internal {
// The exit handler, and whether a stop has been added: read by the wrapper.
void RunExitStops(void*);
bool ExitStopsArmed();
void RegisterExitStopsHandler();
}  // namespace internal

}  // namespace common::threads
