#include "models/onnx_custom_nodes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "models/byte_conv.h"
#include "models/fused_ops.h"

namespace ostrel::ort {
namespace {

// The fused element-wise nodes of the OCR models (models/fused_ops.h) as a
// custom operator of the runtime: the operator record the runtime reads,
// after its documented layout (version 31), and the kernel behind it.
struct CustomOp {
  uint32_t version;
  void* (*CreateKernel)(const CustomOp*, const void*, const KernelInfo*);
  const char* (*GetName)(const CustomOp*);
  const char* (*GetExecutionProviderType)(const CustomOp*);
  int (*GetInputType)(const CustomOp*, size_t);
  size_t (*GetInputTypeCount)(const CustomOp*);
  int (*GetOutputType)(const CustomOp*, size_t);
  size_t (*GetOutputTypeCount)(const CustomOp*);
  void (*KernelCompute)(void*, KernelContext*);
  void (*KernelDestroy)(void*);
  int (*GetInputCharacteristic)(const CustomOp*, size_t);
  int (*GetOutputCharacteristic)(const CustomOp*, size_t);
  int (*GetInputMemoryType)(const CustomOp*, size_t);
  int (*GetVariadicInputMinArity)(const CustomOp*);
  int (*GetVariadicInputHomogeneity)(const CustomOp*);
  int (*GetVariadicOutputMinArity)(const CustomOp*);
  int (*GetVariadicOutputHomogeneity)(const CustomOp*);
  Status* (*CreateKernelV2)(const CustomOp*, const void*, const KernelInfo*, void**);
  Status* (*KernelComputeV2)(void*, KernelContext*);
  Status* (*InferOutputShapeFn)(const CustomOp*, void*);
  int (*GetStartVersion)(const CustomOp*);
  int (*GetEndVersion)(const CustomOp*);
  size_t (*GetMayInplace)(int**, int**);
  void (*ReleaseMayInplace)(int*, int*);
  size_t (*GetAliasMap)(int**, int**);
  void (*ReleaseAliasMap)(int*, int*);
};
// The record is read by the runtime as its own: the version word (padded
// to a pointer) and then 25 function pointers, in the documented order.
static_assert(offsetof(CustomOp, CreateKernel) == sizeof(void*));
static_assert(offsetof(CustomOp, CreateKernelV2) == 17 * sizeof(void*));
static_assert(offsetof(CustomOp, GetStartVersion) == 20 * sizeof(void*));
static_assert(sizeof(CustomOp) == 26 * sizeof(void*));

constexpr int kFloatElement = 1;
constexpr int kOrtFail = 1;

Status* fused_status(const char* message) {
  return api().CreateStatus(kOrtFail, message);
}

// Every fused node may write its output over its first input where the
// runtime's plan has no later use of that input: the kernels read each
// value before the one written in its place. A detection of a page then
// holds one map fewer at each fused node (the largest are 57 MB).
size_t output_over_first_input(int** inputs, int** outputs) {
  static int first[1] = {0};
  *inputs = first;
  *outputs = first;
  return 1;
}

Status* create_affine_hard_swish(const CustomOp*, const void*, const KernelInfo* info,
                                 void** kernel) {
  AffineHardSwish op;
  int64_t affine_in = 0;
  int64_t affine_out = 0;
  if (Status* s = api().KernelInfoGetAttribute_int64(info, "affine_in", &affine_in)) return s;
  if (Status* s = api().KernelInfoGetAttribute_int64(info, "affine_out", &affine_out)) return s;
  op.affine_in = affine_in != 0;
  op.affine_out = affine_out != 0;
  if (op.affine_in) {
    if (Status* s = api().KernelInfoGetAttribute_float(info, "scale_in", &op.scale_in)) return s;
    if (Status* s = api().KernelInfoGetAttribute_float(info, "bias_in", &op.bias_in)) return s;
  }
  if (op.affine_out) {
    if (Status* s = api().KernelInfoGetAttribute_float(info, "scale_out", &op.scale_out)) return s;
    if (Status* s = api().KernelInfoGetAttribute_float(info, "bias_out", &op.bias_out)) return s;
  }
  *kernel = new (std::nothrow) AffineHardSwish(op);
  return *kernel ? nullptr : fused_status("AffineHardSwish: out of memory");
}

Status* compute_affine_hard_swish(void* kernel, KernelContext* context) {
  const Value* input = nullptr;
  if (Status* s = api().KernelContext_GetInput(context, 0, &input)) return s;
  if (!input) return fused_status("AffineHardSwish: no input");
  TypeAndShape* info = nullptr;
  if (Status* s = api().GetTensorTypeAndShape(input, &info)) return s;
  int element = 0;
  size_t rank = 0;
  Status* s = api().GetTensorElementType(info, &element);
  if (!s) s = api().GetDimensionsCount(info, &rank);
  std::vector<int64_t> dims(rank);
  if (!s && rank > 0) s = api().GetDimensions(info, dims.data(), rank);
  api().ReleaseTensorTypeAndShapeInfo(info);
  if (s) return s;
  if (element != kFloatElement) return fused_status("AffineHardSwish: input is not float");
  size_t count = 1;
  for (int64_t d : dims) {
    if (d < 0) return fused_status("AffineHardSwish: negative dimension");
    count *= static_cast<size_t>(d);
  }
  Value* output = nullptr;
  if (Status* o = api().KernelContext_GetOutput(context, 0, dims.data(), rank, &output)) return o;
  void* in = nullptr;
  void* out = nullptr;
  // The input is only read; the runtime hands out data through one call.
  if (Status* i = api().GetTensorMutableData(const_cast<Value*>(input), &in)) return i;
  if (Status* o = api().GetTensorMutableData(output, &out)) return o;
  if (count > 0) {
    affine_hard_swish(*static_cast<const AffineHardSwish*>(kernel), static_cast<const float*>(in),
                      static_cast<float*>(out), count);
  }
  return nullptr;
}

// The parts every fused node shares: float inputs and one float output,
// all required and in default memory, no execution provider of its own,
// every opset version, the output written over the first input.
template <size_t Inputs>
CustomOp fused_float_op() {
  CustomOp o{};
  o.version = kApiVersion;
  o.GetExecutionProviderType = [](const CustomOp*) -> const char* { return nullptr; };
  o.GetInputType = [](const CustomOp*, size_t) { return kFloatElement; };
  o.GetInputTypeCount = [](const CustomOp*) -> size_t { return Inputs; };
  o.GetOutputType = [](const CustomOp*, size_t) { return kFloatElement; };
  o.GetOutputTypeCount = [](const CustomOp*) -> size_t { return 1; };
  o.GetInputCharacteristic = [](const CustomOp*, size_t) { return 0; };   // required
  o.GetOutputCharacteristic = [](const CustomOp*, size_t) { return 0; };  // required
  o.GetInputMemoryType = [](const CustomOp*, size_t) { return 0; };       // default memory
  o.GetVariadicInputMinArity = [](const CustomOp*) { return 1; };
  o.GetVariadicInputHomogeneity = [](const CustomOp*) { return 1; };
  o.GetVariadicOutputMinArity = [](const CustomOp*) { return 1; };
  o.GetVariadicOutputHomogeneity = [](const CustomOp*) { return 1; };
  o.GetStartVersion = [](const CustomOp*) { return 1; };
  o.GetEndVersion = [](const CustomOp*) { return INT_MAX; };
  o.GetMayInplace = output_over_first_input;
  o.ReleaseMayInplace = [](int*, int*) {};
  return o;
}

using CreateKernelFn = Status* (*)(const CustomOp*, const void*, const KernelInfo*, void**);
using ComputeKernelFn = Status* (*)(void*, KernelContext*);

// "{node}: out of memory", made before any node runs: a failure to
// allocate is not reported with a text allocated then.
template <const char* const* Name>
const std::string kOutOfMemory = std::string(*Name) + ": out of memory";

// Called by the runtime through a C pointer: no exception may leave it.
template <ComputeKernelFn Compute, const char* const* Name>
Status* guarded_kernel(void* kernel, KernelContext* context) {
  try {
    return Compute(kernel, context);
  } catch (...) {
    return fused_status(kOutOfMemory<Name>.c_str());
  }
}

// The kernel entries of a fused node whose kernel holds its attributes (a
// `Kernel` made by `Create`): both generations of the runtime's entries,
// the older ones dropping the status the newer return, and `Compute`
// guarded.
template <typename Kernel, CreateKernelFn Create, ComputeKernelFn Unguarded,
          const char* const* Name>
void set_kernel_entries(CustomOp& o) {
  constexpr ComputeKernelFn Compute = guarded_kernel<Unguarded, Name>;
  o.CreateKernel = [](const CustomOp* self, const void* ort, const KernelInfo* info) -> void* {
    void* kernel = nullptr;
    if (Status* s = Create(self, ort, info, &kernel)) api().ReleaseStatus(s);
    return kernel;
  };
  o.GetName = [](const CustomOp*) { return *Name; };
  o.KernelCompute = [](void* kernel, KernelContext* context) {
    if (Status* s = Compute(kernel, context)) api().ReleaseStatus(s);
  };
  o.KernelDestroy = [](void* kernel) { delete static_cast<Kernel*>(kernel); };
  o.CreateKernelV2 = Create;
  o.KernelComputeV2 = Compute;
}

const CustomOp& affine_hard_swish_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<1>();
    set_kernel_entries<AffineHardSwish, create_affine_hard_swish, compute_affine_hard_swish,
                       &kAffineHardSwishOp>(o);
    return o;
  }();
  return op;
}

// The dimensions of a float tensor, none negative.
Status* float_dims(const Value* value, const char* op, std::vector<int64_t>& dims) {
  if (!value) return fused_status(op);
  TypeAndShape* info = nullptr;
  if (Status* s = api().GetTensorTypeAndShape(value, &info)) return s;
  int element = 0;
  size_t rank = 0;
  Status* s = api().GetTensorElementType(info, &element);
  if (!s) s = api().GetDimensionsCount(info, &rank);
  dims.assign(rank, 0);
  if (!s && rank > 0) s = api().GetDimensions(info, dims.data(), rank);
  api().ReleaseTensorTypeAndShapeInfo(info);
  if (s) return s;
  if (element != kFloatElement) return fused_status(op);
  for (int64_t d : dims) {
    if (d < 0) return fused_status(op);
  }
  return nullptr;
}

size_t element_count(const std::vector<int64_t>& dims) {
  size_t count = 1;
  for (int64_t d : dims) count *= static_cast<size_t>(d);
  return count;
}

// The two inputs of a two-input fused node, their dimensions, and its
// output made with the first input's dimensions (the runtime may hand the
// first input's own memory back as the output).
struct TwoInputs {
  std::vector<int64_t> a_dims;
  std::vector<int64_t> b_dims;
  const float* a = nullptr;
  const float* b = nullptr;
  float* out = nullptr;
};

Status* two_inputs(KernelContext* context, const char* op, TwoInputs& io) {
  const Value* a = nullptr;
  const Value* b = nullptr;
  if (Status* s = api().KernelContext_GetInput(context, 0, &a)) return s;
  if (Status* s = api().KernelContext_GetInput(context, 1, &b)) return s;
  if (Status* s = float_dims(a, op, io.a_dims)) return s;
  if (Status* s = float_dims(b, op, io.b_dims)) return s;
  if (io.a_dims.size() != 4 || io.b_dims.size() != 4) return fused_status(op);
  Value* output = nullptr;
  if (Status* s =
          api().KernelContext_GetOutput(context, 0, io.a_dims.data(), io.a_dims.size(), &output)) {
    return s;
  }
  void* pa = nullptr;
  void* pb = nullptr;
  void* po = nullptr;
  // The inputs are only read; the runtime hands out data through one call.
  if (Status* s = api().GetTensorMutableData(const_cast<Value*>(a), &pa)) return s;
  if (Status* s = api().GetTensorMutableData(const_cast<Value*>(b), &pb)) return s;
  if (Status* s = api().GetTensorMutableData(output, &po)) return s;
  io.a = static_cast<const float*>(pa);
  io.b = static_cast<const float*>(pb);
  io.out = static_cast<float*>(po);
  return nullptr;
}

// AddScaled(x [N, C, H, W], s [N or 1, C, 1, 1]).
Status* compute_add_scaled_unguarded(KernelContext* context) {
  constexpr const char* kWrong = "AddScaled: inputs of the wrong type or shape";
  TwoInputs io;
  if (Status* s = two_inputs(context, kWrong, io)) return s;
  const auto n = static_cast<size_t>(io.a_dims[0]);
  const auto c = static_cast<size_t>(io.a_dims[1]);
  const size_t plane = static_cast<size_t>(io.a_dims[2]) * static_cast<size_t>(io.a_dims[3]);
  const size_t scales = element_count(io.b_dims);
  if (io.b_dims[1] != io.a_dims[1] || io.b_dims[2] != 1 || io.b_dims[3] != 1 ||
      (io.b_dims[0] != io.a_dims[0] && io.b_dims[0] != 1)) {
    return fused_status(kWrong);
  }
  for (size_t i = 0; i < n && plane > 0; ++i) {
    const size_t at = i * c * plane;
    add_scaled(io.a + at, io.b + (scales == c ? 0 : i * c), io.out + at, c, plane);
  }
  return nullptr;
}

// AddUpsampled(a [N, C, H, W], b [N, C, H / 2, W / 2]).
Status* compute_add_upsampled_unguarded(KernelContext* context) {
  constexpr const char* kWrong = "AddUpsampled: inputs of the wrong type or shape";
  TwoInputs io;
  if (Status* s = two_inputs(context, kWrong, io)) return s;
  if (io.b_dims[0] != io.a_dims[0] || io.b_dims[1] != io.a_dims[1] ||
      io.a_dims[2] != 2 * io.b_dims[2] || io.a_dims[3] != 2 * io.b_dims[3]) {
    return fused_status(kWrong);
  }
  const size_t planes = static_cast<size_t>(io.a_dims[0]) * static_cast<size_t>(io.a_dims[1]);
  add_upsampled(io.a, io.b, io.out, planes, static_cast<size_t>(io.a_dims[2]),
                static_cast<size_t>(io.a_dims[3]));
  return nullptr;
}

// Called by the runtime through a C pointer: no exception may leave it.
template <Status* (*Compute)(KernelContext*)>
Status* guarded_compute(void*, KernelContext* context) {
  try {
    return Compute(context);
  } catch (...) {
    return fused_status("fused node: out of memory");
  }
}

// A fused node of two inputs and no attributes: its kernel has no state.
template <Status* (*Compute)(KernelContext*), const char* const* Name>
const CustomOp& two_input_op() {
  static const CustomOp op = [] {
    static int no_state = 0;
    CustomOp o = fused_float_op<2>();
    o.CreateKernel = [](const CustomOp*, const void*, const KernelInfo*) -> void* {
      return &no_state;
    };
    o.GetName = [](const CustomOp*) { return *Name; };
    o.KernelComputeV2 = guarded_compute<Compute>;
    o.KernelCompute = [](void* kernel, KernelContext* context) {
      if (Status* s = guarded_compute<Compute>(kernel, context)) api().ReleaseStatus(s);
    };
    o.KernelDestroy = [](void*) {};
    o.CreateKernelV2 = [](const CustomOp*, const void*, const KernelInfo*,
                          void** kernel) -> Status* {
      *kernel = &no_state;
      return nullptr;
    };
    return o;
  }();
  return op;
}

// DequantizeAddQuantize(q uint8, sum float; scale, next_scale) -> (sum
// float, next uint8), of one shape: the name model's residual step.
struct ResidualStep {
  float scale = 1;
  float next_scale = 1;
};

constexpr int kByteElement = 2;

Status* create_residual_step(const CustomOp*, const void*, const KernelInfo* info, void** kernel) {
  ResidualStep op;
  if (Status* s = api().KernelInfoGetAttribute_float(info, "scale", &op.scale)) return s;
  if (Status* s = api().KernelInfoGetAttribute_float(info, "next_scale", &op.next_scale)) return s;
  *kernel = new (std::nothrow) ResidualStep(op);
  return *kernel ? nullptr : fused_status("DequantizeAddQuantize: out of memory");
}

// The element type and dimensions of a tensor, none negative.
Status* tensor_dims(const Value* value, const char* op, int& element, std::vector<int64_t>& dims) {
  if (!value) return fused_status(op);
  TypeAndShape* info = nullptr;
  if (Status* s = api().GetTensorTypeAndShape(value, &info)) return s;
  size_t rank = 0;
  Status* s = api().GetTensorElementType(info, &element);
  if (!s) s = api().GetDimensionsCount(info, &rank);
  dims.assign(rank, 0);
  if (!s && rank > 0) s = api().GetDimensions(info, dims.data(), rank);
  api().ReleaseTensorTypeAndShapeInfo(info);
  if (s) return s;
  for (int64_t d : dims) {
    if (d < 0) return fused_status(op);
  }
  return nullptr;
}

// Input `index` of a node: its dimensions and its data, of the type the
// node reads there.
struct NodeInput {
  std::vector<int64_t> dims;
  const void* data = nullptr;
  std::size_t count = 0;
};

Status* node_inputs(KernelContext* context, std::span<const int> types, const char* wrong,
                    std::vector<NodeInput>& in) {
  in.assign(types.size(), NodeInput{});
  for (std::size_t i = 0; i < types.size(); ++i) {
    const Value* value = nullptr;
    if (Status* s = api().KernelContext_GetInput(context, i, &value)) return s;
    int element = 0;
    if (Status* s = tensor_dims(value, wrong, element, in[i].dims)) return s;
    if (element != types[i]) return fused_status(wrong);
    void* data = nullptr;
    // The inputs are only read; the runtime hands out data through one call.
    if (Status* s = api().GetTensorMutableData(const_cast<Value*>(value), &data)) return s;
    in[i].data = data;
    in[i].count = element_count(in[i].dims);
  }
  return nullptr;
}

constexpr int kResidualStepInputs[2] = {kByteElement, kFloatElement};

// The two inputs of a residual step, bytes and floats of one shape: their
// data and that shape.
Status* residual_step_inputs(KernelContext* context, const char* wrong, const uint8_t*& q,
                             const float*& sum, std::vector<int64_t>& dims) {
  std::vector<NodeInput> in;
  if (Status* s = node_inputs(context, kResidualStepInputs, wrong, in)) return s;
  if (in[0].dims != in[1].dims) return fused_status(wrong);
  q = static_cast<const uint8_t*>(in[0].data);
  sum = static_cast<const float*>(in[1].data);
  dims = std::move(in[0].dims);
  return nullptr;
}

Status* compute_residual_step(void* kernel, KernelContext* context) {
  const uint8_t* q = nullptr;
  const float* sum = nullptr;
  std::vector<int64_t> dims;
  if (Status* s = residual_step_inputs(
          context, "DequantizeAddQuantize: inputs of the wrong type or shape", q, sum, dims))
    return s;
  Value* sum_out = nullptr;
  Value* next = nullptr;
  if (Status* s = api().KernelContext_GetOutput(context, 0, dims.data(), dims.size(), &sum_out))
    return s;
  if (Status* s = api().KernelContext_GetOutput(context, 1, dims.data(), dims.size(), &next))
    return s;
  void* psum_out = nullptr;
  void* pnext = nullptr;
  if (Status* s = api().GetTensorMutableData(sum_out, &psum_out)) return s;
  if (Status* s = api().GetTensorMutableData(next, &pnext)) return s;
  const auto& op = *static_cast<const ResidualStep*>(kernel);
  dequantize_add_quantize(q, op.scale, sum, op.next_scale, static_cast<float*>(psum_out),
                          static_cast<uint8_t*>(pnext), element_count(dims));
  return nullptr;
}

// DequantizeAdd(q uint8, sum float; scale) -> sum float, of one shape: the
// name model's last residual step, with no bytes for a next convolution.
Status* create_last_residual_step(const CustomOp*, const void*, const KernelInfo* info,
                                  void** kernel) {
  ResidualStep op;
  if (Status* s = api().KernelInfoGetAttribute_float(info, "scale", &op.scale)) return s;
  *kernel = new (std::nothrow) ResidualStep(op);
  return *kernel ? nullptr : fused_status("DequantizeAdd: out of memory");
}

Status* compute_last_residual_step(void* kernel, KernelContext* context) {
  const uint8_t* q = nullptr;
  const float* sum = nullptr;
  std::vector<int64_t> dims;
  if (Status* s = residual_step_inputs(context, "DequantizeAdd: inputs of the wrong type or shape",
                                       q, sum, dims))
    return s;
  Value* sum_out = nullptr;
  if (Status* s = api().KernelContext_GetOutput(context, 0, dims.data(), dims.size(), &sum_out))
    return s;
  void* psum_out = nullptr;
  if (Status* s = api().GetTensorMutableData(sum_out, &psum_out)) return s;
  dequantize_add(q, static_cast<const ResidualStep*>(kernel)->scale, sum,
                 static_cast<float*>(psum_out), element_count(dims));
  return nullptr;
}

// The sum may be written over the sum read.
size_t sum_over_sum(int** inputs, int** outputs) {
  static int input[1] = {1};
  static int output[1] = {0};
  *inputs = input;
  *outputs = output;
  return 1;
}

const CustomOp& residual_step_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<2>();
    o.GetInputType = [](const CustomOp*, size_t i) {
      return i == 0 ? kByteElement : kFloatElement;
    };
    o.GetOutputType = [](const CustomOp*, size_t i) {
      return i == 0 ? kFloatElement : kByteElement;
    };
    o.GetOutputTypeCount = [](const CustomOp*) -> size_t { return 2; };
    o.GetMayInplace = sum_over_sum;
    set_kernel_entries<ResidualStep, create_residual_step, compute_residual_step,
                       &kDequantizeAddQuantizeOp>(o);
    return o;
  }();
  return op;
}

// DilatedConvBytes(x uint8 [N, L, C], x_scale, x_zero, w int8 [O, C, K],
// w_scale [O], w_zero [O], y_scale, y_zero, bias int32 [O]; dilation, pad)
// -> y uint8 [N, L', O]: the inputs of the runtime's channels-last
// QLinearConv, done by models/byte_conv.h. EmbeddingConvBytes(ids int64
// [N, L], table uint8 [V, C], then the same) reads the rows of x from the
// table, as a Gather before it would. The constants are read once, at the
// first run, and kept with the kernel.
struct ConvBytesKernel {
  int64_t dilation = 1;
  int64_t pad = 0;
  std::once_flag packed;
  std::unique_ptr<ByteConv> conv;
  std::unique_ptr<EmbeddingConv> embedding;
};

constexpr int kSignedByteElement = 3;
constexpr int kInt32Element = 6;
constexpr int kInt64Element = 7;
constexpr int kConvBytesInputs[9] = {kByteElement,       kFloatElement, kByteElement,
                                     kSignedByteElement, kFloatElement, kSignedByteElement,
                                     kFloatElement,      kByteElement,  kInt32Element};
constexpr int kEmbeddingConvBytesInputs[10] = {
    kInt64Element, kByteElement,       kFloatElement, kByteElement, kSignedByteElement,
    kFloatElement, kSignedByteElement, kFloatElement, kByteElement, kInt32Element};

Status* create_conv_bytes(const CustomOp*, const void*, const KernelInfo* info, void** kernel) {
  auto* k = new (std::nothrow) ConvBytesKernel;
  if (!k) return fused_status("DilatedConvBytes: out of memory");
  Status* s = api().KernelInfoGetAttribute_int64(info, "dilation", &k->dilation);
  if (!s) s = api().KernelInfoGetAttribute_int64(info, "pad", &k->pad);
  if (!s && (k->dilation < 1 || k->pad < 0 || k->dilation > 4096 || k->pad > 4096)) {
    s = fused_status("DilatedConvBytes: dilation or pad out of range");
  }
  if (s) {
    delete k;
    return s;
  }
  *kernel = k;
  return nullptr;
}

// The convolution's constants from the eight inputs from `first` on,
// checked against each other; null when they do not fit.
std::unique_ptr<ByteConv> conv_bytes_weights(const ConvBytesKernel& kernel,
                                             const std::vector<NodeInput>& all, std::size_t first) {
  const NodeInput* in = all.data() + first - 1;  // in[1] is x_scale, as in DilatedConvBytes
  const NodeInput& w = in[3];
  if (w.dims.size() != 3 || w.count == 0) return nullptr;
  const auto out = static_cast<std::size_t>(w.dims[0]);
  if (in[1].count != 1 || in[2].count != 1 || in[4].count != out || in[5].count != out ||
      in[6].count != 1 || in[7].count != 1 || in[8].count != out) {
    return nullptr;
  }
  ByteConvWeights c;
  c.out_channels = out;
  c.in_channels = static_cast<std::size_t>(w.dims[1]);
  c.taps = static_cast<std::size_t>(w.dims[2]);
  c.dilation = static_cast<std::size_t>(kernel.dilation);
  c.pad = static_cast<std::size_t>(kernel.pad);
  const auto* weights = static_cast<const int8_t*>(w.data);
  c.weights.assign(weights, weights + w.count);
  const auto* row_scales = static_cast<const float*>(in[4].data);
  c.row_scales.assign(row_scales, row_scales + out);
  const auto* bias = static_cast<const int32_t*>(in[8].data);
  c.bias.assign(bias, bias + out);
  c.x_scale = *static_cast<const float*>(in[1].data);
  c.x_zero = *static_cast<const uint8_t*>(in[2].data);
  c.y_scale = *static_cast<const float*>(in[6].data);
  c.y_zero = *static_cast<const uint8_t*>(in[7].data);
  const auto* w_zero = static_cast<const int8_t*>(in[5].data);
  auto usable = [](float v) { return std::isfinite(v) && v > 0; };
  if (!usable(c.x_scale) || !usable(c.y_scale) ||
      !std::all_of(c.row_scales.begin(), c.row_scales.end(), usable) ||
      std::any_of(w_zero, w_zero + out, [](int8_t z) { return z != 0; })) {
    return nullptr;
  }
  return std::make_unique<ByteConv>(std::move(c));
}

// The output [N, L', O] of a node over N windows of L rows.
Status* conv_output(KernelContext* context, const ByteConv& conv, int64_t windows,
                    std::size_t length, uint8_t*& y) {
  const std::vector<int64_t> dims = {windows, static_cast<int64_t>(conv.out_length(length)),
                                     static_cast<int64_t>(conv.weights().out_channels)};
  Value* output = nullptr;
  if (Status* s = api().KernelContext_GetOutput(context, 0, dims.data(), 3, &output)) return s;
  void* data = nullptr;
  if (Status* s = api().GetTensorMutableData(output, &data)) return s;
  y = static_cast<uint8_t*>(data);
  return nullptr;
}

Status* compute_conv_bytes(void* kernel_state, KernelContext* context) {
  constexpr const char* kWrong = "DilatedConvBytes: inputs of the wrong type or shape";
  auto& kernel = *static_cast<ConvBytesKernel*>(kernel_state);
  std::vector<NodeInput> in;
  if (Status* s = node_inputs(context, kConvBytesInputs, kWrong, in)) return s;
  std::call_once(kernel.packed, [&] { kernel.conv = conv_bytes_weights(kernel, in, 1); });
  if (!kernel.conv) return fused_status(kWrong);
  const ByteConv& conv = *kernel.conv;
  const NodeInput& x = in[0];
  if (x.dims.size() != 3 || static_cast<std::size_t>(x.dims[2]) != conv.weights().in_channels) {
    return fused_status(kWrong);
  }
  const auto length = static_cast<std::size_t>(x.dims[1]);
  uint8_t* y = nullptr;
  if (Status* s = conv_output(context, conv, x.dims[0], length, y)) return s;
  conv.run(static_cast<const uint8_t*>(x.data), static_cast<std::size_t>(x.dims[0]), length, y);
  return nullptr;
}

Status* compute_embedding_conv(void* kernel_state, KernelContext* context) {
  constexpr const char* kWrong = "EmbeddingConvBytes: inputs of the wrong type or shape";
  auto& kernel = *static_cast<ConvBytesKernel*>(kernel_state);
  std::vector<NodeInput> in;
  if (Status* s = node_inputs(context, kEmbeddingConvBytesInputs, kWrong, in)) return s;
  std::call_once(kernel.packed, [&] {
    std::unique_ptr<ByteConv> conv = conv_bytes_weights(kernel, in, 2);
    const NodeInput& table = in[1];
    if (!conv || table.dims.size() != 2 ||
        static_cast<std::size_t>(table.dims[1]) != conv->weights().in_channels) {
      return;
    }
    kernel.embedding =
        std::make_unique<EmbeddingConv>(std::move(*conv), static_cast<const uint8_t*>(table.data),
                                        static_cast<std::size_t>(table.dims[0]));
  });
  if (!kernel.embedding) return fused_status(kWrong);
  const EmbeddingConv& embedding = *kernel.embedding;
  const NodeInput& ids = in[0];
  if (ids.dims.size() != 2) return fused_status(kWrong);
  const auto* id = static_cast<const int64_t*>(ids.data);
  const auto rows = static_cast<int64_t>(embedding.rows());
  if (std::any_of(id, id + ids.count, [&](int64_t v) { return v < 0 || v >= rows; })) {
    return fused_status("EmbeddingConvBytes: token id outside the table");
  }
  const auto length = static_cast<std::size_t>(ids.dims[1]);
  uint8_t* y = nullptr;
  if (Status* s = conv_output(context, embedding.conv(), ids.dims[0], length, y)) return s;
  embedding.run(id, static_cast<std::size_t>(ids.dims[0]), length, y);
  return nullptr;
}

template <std::size_t Inputs, const int* Types, Status* (*Compute)(void*, KernelContext*),
          const char* const* Name>
const CustomOp& conv_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<Inputs>();
    o.GetInputType = [](const CustomOp*, size_t i) {
      return i < Inputs ? Types[i] : kFloatElement;
    };
    o.GetOutputType = [](const CustomOp*, size_t) { return kByteElement; };
    // The output has another shape than the input.
    o.GetMayInplace = nullptr;
    o.ReleaseMayInplace = nullptr;
    set_kernel_entries<ConvBytesKernel, create_conv_bytes, Compute, Name>(o);
    return o;
  }();
  return op;
}

const CustomOp& last_residual_step_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<2>();
    o.GetInputType = [](const CustomOp*, size_t i) {
      return i == 0 ? kByteElement : kFloatElement;
    };
    o.GetMayInplace = sum_over_sum;
    set_kernel_entries<ResidualStep, create_last_residual_step, compute_last_residual_step,
                       &kDequantizeAddOp>(o);
    return o;
  }();
  return op;
}

}  // namespace

// The domain is made once for the process and never released: sessions
// hold on to it for as long as they live. A failure to make it leaves
// nothing behind, and the next session tries again.
Result<void> add_fused_ops(SessionOptions* options) {
  static std::mutex lock;
  static CustomOpDomain* domain = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!domain) {
      CustomOpDomain* d = nullptr;
      if (auto r = check(api().CreateCustomOpDomain(kFusedOpsDomain, &d)); !r.ok()) return r;
      for (const CustomOp* op :
           {&affine_hard_swish_op(), &two_input_op<compute_add_scaled_unguarded, &kAddScaledOp>(),
            &two_input_op<compute_add_upsampled_unguarded, &kAddUpsampledOp>(), &residual_step_op(),
            &last_residual_step_op(),
            &conv_op<9, kConvBytesInputs, compute_conv_bytes, &kDilatedConvBytesOp>(),
            &conv_op<10, kEmbeddingConvBytesInputs, compute_embedding_conv,
                     &kEmbeddingConvBytesOp>()}) {
        if (auto r = check(api().CustomOpDomain_Add(d, op)); !r.ok()) {
          api().ReleaseCustomOpDomain(d);
          return r;
        }
      }
      domain = d;
    }
  }
  return check(api().AddCustomOpDomain(options, domain));
}

}  // namespace ostrel::ort
