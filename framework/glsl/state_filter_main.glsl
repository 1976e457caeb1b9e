void main() { fragColor = clamp( fxStateFilter( ivec2( gl_FragCoord.xy ) - 1 ), vec4( -65000.0 ), vec4( 65000.0 ) ); }
