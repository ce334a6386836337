// Lighting, shadows, fog, exposure and the tone curve. Units and the curve are explained in tonemap.hpp.
// The renderer builds each program in variants and picks the one a draw's view needs: ENGINE_FOG when the camera has
// fog, ENGINE_SHADOWS when it draws the shadow map and the item receives shadows, ENGINE_POINT_LIGHTS when a point
// light of the view reaches the item, ENGINE_BASE_TEXTURE when the standard material has a texture, and the view's
// light counts as ENGINE_DIRECTIONAL_LIGHTS and ENGINE_POINT_LIGHT_COUNT. Code a variant leaves out would only have
// been skipped at run time: a software rasterizer runs both sides of every test, and runs a loop whose count it
// learns only when drawing at several times the cost of the same steps with the count known.
in vec3 v_world_pos;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
flat in float v_receive_shadow;

out vec4 o_color;

uniform sampler2DShadow u_shadow_map;

const float ENGINE_PI = 3.14159265;

// The view's fog over `c`; without fog, `c`.
vec3 engine_apply_fog(vec3 c, vec3 world_pos) {
#ifdef ENGINE_FOG
  float d = distance(world_pos, u_camera_pos_time.xyz);
  float f = clamp((d - u_exposure_fog.y) / (u_exposure_fog.z - u_exposure_fog.y), 0.0, 1.0);
  c = mix(c, u_fog_color.rgb, f);
#endif
  return c;
}

// Lit result: radiance in cd/m2 goes through exposure, fog, the tone curve and the sRGB encoding.
vec4 engine_finish(vec3 radiance, float alpha, vec3 world_pos, float fog) {
  vec3 c = radiance * u_exposure_fog.x;
#ifdef ENGINE_FOG
  if (fog > 0.5) {
    c = engine_apply_fog(c, world_pos);
  }
#endif
  return vec4(engine_encode_srgb(engine_tone(c)), alpha);
}

// Unlit result: the colour as given, without exposure, so it looks the colour it says.
vec4 engine_finish_unlit(vec3 color, float alpha, vec3 world_pos, float fog) {
  vec3 c = color;
#ifdef ENGINE_FOG
  if (fog > 0.5) {
    c = engine_apply_fog(c, world_pos);
  }
#endif
  return vec4(engine_encode_srgb(engine_tone(c)), alpha);
}

// The light of the shadowed sun that reaches `world_pos` (0..1); 1 when the view has no shadow map or the item
// receives no shadows.
float engine_shadow(vec3 world_pos, vec3 n, vec3 l) {
#ifndef ENGINE_SHADOWS
  return 1.0;
#else
  // The normal offset steps off the face as drawn (from its screen-space slope), on the side the camera sees. The
  // shading normal may lean far from the face (smoothed over few triangles); stepping along it at a grazing angle
  // finds the face itself in the map a texel or two on, in saw-tooth stripes.
  vec3 g = cross(dFdx(world_pos), dFdy(world_pos));
  float g2 = dot(g, g);
  vec3 face = g2 > 1e-24 ? g * inversesqrt(g2) : n;
  face = dot(face, u_camera_pos_time.xyz - world_pos) < 0.0 ? -face : face;
  vec3 p = world_pos + face * u_shadow_params.y + l * u_shadow_params.x;
  vec4 clip = u_shadow_view_proj * vec4(p, 1.0);
  vec3 s = clip.xyz / clip.w * 0.5 + 0.5;
  bool outside = s.x < 0.0 || s.y < 0.0 || s.x > 1.0 || s.y > 1.0 || s.z > 1.0;
  vec2 c = s.xy * u_shadow_params.w;  // the map is drawn into its first rows and columns only
  float t = u_shadow_params.z;
  float sum = texture(u_shadow_map, vec3(c + vec2(-0.5, -0.5) * t, s.z));
  sum += texture(u_shadow_map, vec3(c + vec2(0.5, -0.5) * t, s.z));
  sum += texture(u_shadow_map, vec3(c + vec2(-0.5, 0.5) * t, s.z));
  sum += texture(u_shadow_map, vec3(c + vec2(0.5, 0.5) * t, s.z));
  return outside ? 1.0 : sum * 0.25;
#endif
}

float engine_ggx(float n_h, float a) {
  float a2 = a * a;
  float d = n_h * n_h * (a2 - 1.0) + 1.0;
  return a2 / (ENGINE_PI * d * d);
}

float engine_smith_visibility(float n_v, float n_l, float a) {
  float a2 = a * a;
  float gv = n_l * sqrt(n_v * n_v * (1.0 - a2) + a2);
  float gl = n_v * sqrt(n_l * n_l * (1.0 - a2) + a2);
  return 0.5 / max(gv + gl, 1e-5);
}

// Inverse-square light from a point light `d` away, windowed to zero at its range.
float engine_point_falloff(vec3 d, float range) {
  float dist2 = max(dot(d, d), 1e-4);
  float r = max(range, 1e-4);
  float f = dist2 / (r * r);
  float window = clamp(1.0 - f * f, 0.0, 1.0);
  return window * window / dist2;
}

// Lambert diffuse plus GGX specular, times cos(theta).
vec3 engine_brdf(vec3 diffuse, vec3 f0, float a, vec3 n, vec3 v, vec3 l) {
  float n_l = clamp(dot(n, l), 0.0, 1.0);
  if (n_l <= 0.0) {
    return vec3(0.0);
  }
  vec3 h = normalize(l + v);
  float n_v = clamp(abs(dot(n, v)), 1e-4, 1.0);
  float n_h = clamp(dot(n, h), 0.0, 1.0);
  float v_h = clamp(dot(v, h), 0.0, 1.0);
  vec3 f = f0 + (1.0 - f0) * pow(1.0 - v_h, 5.0);
  vec3 specular = engine_ggx(n_h, a) * engine_smith_visibility(n_v, n_l, a) * f;
  return (diffuse / ENGINE_PI + specular) * n_l;
}

// Split-sum environment term without an environment map (analytic fit).
vec2 engine_env_brdf(float n_v, float roughness) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * n_v)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}

// engine_brdf with the terms that do not change from light to light worked out once by the caller: the diffuse
// colour over pi, a^2, n.v and the view half of the visibility term.
// Straight-line code chooses its result at the end: a software rasterizer runs both sides of a test anyway, and
// keeping the values apart by the test's mask costs it more than the steps themselves.
vec3 engine_brdf_prepared(vec3 diffuse_pi, vec3 f0, float a2, float n_v, float view_g, vec3 n, vec3 v, vec3 l) {
  float n_l = clamp(dot(n, l), 0.0, 1.0);
  vec3 h = normalize(l + v);
  float n_h = clamp(dot(n, h), 0.0, 1.0);
  float x = 1.0 - clamp(dot(v, h), 0.0, 1.0);
  float x2 = x * x;
  vec3 f = f0 + (1.0 - f0) * (x2 * x2 * x);
  float d = n_h * n_h * (a2 - 1.0) + 1.0;
  float g = n_l * view_g + n_v * sqrt(n_l * n_l * (1.0 - a2) + a2);
  float specular = a2 / (ENGINE_PI * d * d) * (0.5 / max(g, 1e-5));
  return n_l > 0.0 ? (diffuse_pi + specular * f) * n_l : vec3(0.0);
}

// Outgoing radiance (cd/m2) of the standard surface under every light of the view.
vec3 engine_lighting(vec3 base, float metallic, float perceptual_roughness, vec3 n, vec3 world_pos,
                     float receive_shadow) {
  vec3 v = normalize(u_camera_pos_time.xyz - world_pos);
  float n_v = clamp(abs(dot(n, v)), 1e-4, 1.0);
  float a = perceptual_roughness * perceptual_roughness;
  float a2 = a * a;
  vec3 diffuse = base * (1.0 - metallic);
  vec3 diffuse_pi = diffuse * (1.0 / ENGINE_PI);
  vec3 f0 = mix(vec3(0.04), base, metallic);
  vec3 color = vec3(0.0);
  // A count built into the variant gives the loops a known length; without it the view's count is read.
#ifdef ENGINE_DIRECTIONAL_LIGHTS
  const int nd = ENGINE_DIRECTIONAL_LIGHTS;
#else
  int nd = int(u_counts.x + 0.5);
#endif
  if (nd > 0) {
    // Only the first directional light casts the shadow map, so it is looked up once, not once per light.
    vec3 l = u_dir_direction[0].xyz;
#ifdef ENGINE_SHADOWS
    float shadow = receive_shadow > 0.5 ? engine_shadow(world_pos, n, l) : 1.0;
#else
    float shadow = 1.0;
#endif
    float view_g = sqrt(n_v * n_v * (1.0 - a2) + a2);
    color += engine_brdf_prepared(diffuse_pi, f0, a2, n_v, view_g, n, v, l) * (u_dir_color[0].rgb * shadow);
    for (int i = 1; i < nd; ++i) {
      color += engine_brdf_prepared(diffuse_pi, f0, a2, n_v, view_g, n, v, u_dir_direction[i].xyz) *
               u_dir_color[i].rgb;
    }
  }
#ifdef ENGINE_POINT_LIGHTS
#ifdef ENGINE_POINT_LIGHT_COUNT
  const int np = ENGINE_POINT_LIGHT_COUNT;
#else
  int np = int(u_counts.y + 0.5);
#endif
  for (int i = 0; i < np; ++i) {
    vec3 d = u_point_position[i].xyz - world_pos;
    float falloff = engine_point_falloff(d, u_point_position[i].w);
    float inv_dist = inversesqrt(max(dot(d, d), 1e-4));
    // A sphere light's highlight is wider: widen the lobe by the angle the radius subtends.
    float a_light = clamp(a + u_point_color[i].w * 0.5 * inv_dist, 0.0, 1.0);
    float a2_light = a_light * a_light;
    float view_g = sqrt(n_v * n_v * (1.0 - a2_light) + a2_light);
    vec3 lit = engine_brdf_prepared(diffuse_pi, f0, a2_light, n_v, view_g, n, v, d * inv_dist) *
               (u_point_color[i].rgb * falloff);
    color += falloff > 0.0 ? lit : vec3(0.0);
  }
#endif
  vec2 env = engine_env_brdf(n_v, perceptual_roughness);
  color += u_ambient.rgb * (diffuse + f0 * env.x + env.y);
  return color;
}

#ifdef ENGINE_STANDARD_MATERIAL
vec4 engine_base_color() {
  vec4 base = m_base_color * v_color;
#ifdef ENGINE_BASE_TEXTURE
  base *= texture(u_base_color_texture, v_uv);
#endif
  return base;
}

// What the standard material draws at this fragment.
vec4 engine_standard_color() {
  vec4 base = engine_base_color();
#ifdef ENGINE_MASK
  if (base.a < m_params.y) {
    discard;
  }
  base.a = 1.0;
#endif
#ifdef ENGINE_UNLIT
  return engine_finish_unlit(base.rgb + m_emissive_roughness.rgb * u_exposure_fog.x, base.a, v_world_pos,
                             m_params.w);
#else
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) {
    n = -n;
  }
  vec3 radiance = engine_lighting(base.rgb, m_params.x, m_emissive_roughness.w, n, v_world_pos, v_receive_shadow);
  return engine_finish(radiance + m_emissive_roughness.rgb, base.a, v_world_pos, m_params.w);
#endif
}
#endif
