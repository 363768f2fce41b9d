// How the program's heap is set up, once, at the start of main before any
// thread starts. A process-wide choice, made for loading and for playing
// alike: see heap.cpp.
#pragma once

void setUpHeap();
