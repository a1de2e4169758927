// The scene clock the effects read, set by the tests themselves instead of by draw_frame:
// a stand-in for the timeline's variable, so that these tests need no song and no stream.
float scene_time = 0.0f;
