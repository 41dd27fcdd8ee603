// The heavy scene: a state the tools built (bench/fixtures/heavy-scene.wld: 193 objects, 93 joints,
// about 29 cloned static walls lying across dynamic bodies), loaded as the load screen does.
#pragma once

// A fresh world holding the heavy scene just after its load (the stress scene's sandbox set-up
// first). Exits with a message when the fixture cannot be read.
void Heavy_LoadScene();
