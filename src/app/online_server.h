#pragma once
// The game server started inside the game when no directory is configured,
// so online play works on one machine out of the box.

// Offers the in-process server to online play; it starts on the first
// online attempt, with its data in the data folder's "server" folder.
void InstallEmbeddedServer();
// Stops it if it started (at exit).
void StopEmbeddedServer();
