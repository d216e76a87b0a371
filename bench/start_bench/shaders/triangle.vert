#version 450
// One triangle over the middle of the window, from the vertex index alone.
const vec2 corners[3] = vec2[](vec2(-0.8, 0.8), vec2(0.8, 0.8), vec2(0.0, -0.8));
layout(location = 0) out vec2 place;
void main() {
    place = corners[gl_VertexIndex];
    gl_Position = vec4(place, 0.0, 1.0);
}
