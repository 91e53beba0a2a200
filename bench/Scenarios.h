#pragma once

// Every scenario runs in a process of its own and reports rows (BenchSupport.h). They are listed
// in qc_bench.cpp.

// V9Scenarios.cpp
void V9FlashTransponder();
void V9FlashTarvo();
void V9Walk();

// AppScenarios.cpp
void IdleStartScreen();
void V9FramePinging();

// TimerScenarios.cpp
void TimerCradleFlash();
void TimerTransponderFlash();
void TimerCradle100();
void TimerCradle500();
